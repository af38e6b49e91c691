/*
 * Builds the signed headers of gateway requests. The signing key is split at compile time into
 * five 32-byte pieces: four come from a seeded mixer, and the fifth is the key XORed with those
 * four. sign_request copies the pieces into caller scratch and XORs them back into the key. It
 * then computes HMAC-SHA256 over the message and wipes the key and pieces. signed_headers builds
 * the message from a timestamp, a nonce, the trimmed device id and the app tag.
 */
#include "net/security.hpp"

#include "net/user_agent.hpp"
#include "platform/crypto.hpp"
#include "util/unicode.hpp"

#include <string_view>

namespace kelvoran {
namespace {

// ---- the key, split at compile time: the configured hex text is only read by
// constant evaluation, so neither it nor the joined key is in the binary.

constexpr int hex_digit(char c) {
  // Value of one hex digit in either case; -1 marks a non-digit so key_text_ok can reject it, e.g.
  // 'B' gives 11 and 'g' gives -1.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly 64 characters, all hex digits, so last_piece can read 32 bytes two digits at a time
// without a range check.
constexpr bool key_text_ok(std::string_view hex) {
  if (hex.size() != 64) return false;
  for (char c : hex)
    if (hex_digit(c) < 0) return false;
  return true;
}
static_assert(key_text_ok(KL_SIGNING_KEY_HEX), "KL_SIGNING_KEY_HEX must be 64 hexadecimal digits (32 bytes)");
static_assert(std::string_view(KL_SIGNING_TAG).size() == 8, "KL_SIGNING_TAG must be 8 characters");

constexpr uint64_t splitmix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Fills 32 bytes from four draws of the mixer, storing each 64-bit value low byte first. The same
// seed always gives the same piece, which the split relies on.
constexpr Block32 mask_piece(uint64_t seed) {
  Block32 out{};
  for (size_t i = 0; i < 32; i += 8) {
    uint64_t v = splitmix(seed);
    for (size_t j = 0; j < 8; ++j) out[i + j] = static_cast<uint8_t>(v >> (8 * j));
  }
  return out;
}

constexpr Block32 PIECE_1 = mask_piece(0x6B656C766F72616Eull);
constexpr Block32 PIECE_2 = mask_piece(0x2D6C61756E636865ull);
constexpr Block32 PIECE_3 = mask_piece(0x722D7369676E696Eull);
constexpr Block32 PIECE_4 = mask_piece(0x672D706965636573ull);

// Each key byte, e.g. the digits "ab" giving 10*16+11 = 171, is XORed with the four masks, so
// XORing all five pieces restores it.
constexpr Block32 last_piece() {
  std::string_view hex = KL_SIGNING_KEY_HEX;
  Block32 out{};
  for (size_t i = 0; i < 32; ++i) {
    auto key_byte = static_cast<uint8_t>(hex_digit(hex[2 * i]) * 16 + hex_digit(hex[2 * i + 1]));
    out[i] = static_cast<uint8_t>(key_byte ^ PIECE_1[i] ^ PIECE_2[i] ^ PIECE_3[i] ^ PIECE_4[i]);
  }
  return out;
}
constexpr Block32 PIECE_5 = last_piece();

platform::Sha256Digest sha256_parts(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  auto digest = platform::sha256({a, b});
  if (!digest) panic("SHA-256 is not available");
  return *digest;
}

}  // namespace

std::string_view app_tag() { return KL_SIGNING_TAG; }

void signing_key_piece_1(Block32& out) { out = PIECE_1; }
void signing_key_piece_2(Block32& out) { out = PIECE_2; }
void signing_key_piece_3(Block32& out) { out = PIECE_3; }
void signing_key_piece_4(Block32& out) { out = PIECE_4; }
void signing_key_piece_5(Block32& out) { out = PIECE_5; }

// The volatile pointer keeps the zeroing stores even though the block is never read afterwards.
void wipe_block32(Block32& block) {
  volatile uint8_t* p = block.data();
  for (size_t i = 0; i < block.size(); ++i) p[i] = 0;
}

std::string hex_lower(std::span<const uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

Block32 hmac_sha256(const Block32& key, std::span<const uint8_t> message) {
  uint8_t ipad[64];
  uint8_t opad[64];
  for (size_t i = 0; i < 64; ++i) {
    uint8_t k = i < 32 ? key[i] : 0;
    ipad[i] = k ^ 0x36;
    opad[i] = k ^ 0x5c;
  }
  // Inner hash over ipad and the message, outer hash over opad and the inner digest; the pads and
  // inner digest are wiped because they derive from the key.
  platform::Sha256Digest inner = sha256_parts(ipad, message);
  Block32 mac = sha256_parts(opad, inner);
  platform::secure_wipe(ipad, sizeof ipad);
  platform::secure_wipe(opad, sizeof opad);
  platform::secure_wipe(inner.data(), inner.size());
  return mac;
}

std::string sign_request(std::span<const uint8_t> message, SigningScratch& s) {
  signing_key_piece_1(s.pieces[0]);
  signing_key_piece_2(s.pieces[1]);
  signing_key_piece_3(s.pieces[2]);
  signing_key_piece_4(s.pieces[3]);
  signing_key_piece_5(s.pieces[4]);
  // The whole key exists only in the scratch and is wiped, with the pieces, once the MAC is text.
  for (size_t i = 0; i < 32; ++i)
    s.key[i] = s.pieces[0][i] ^ s.pieces[1][i] ^ s.pieces[2][i] ^ s.pieces[3][i] ^ s.pieces[4][i];
  Block32 mac = hmac_sha256(s.key, message);
  std::string text = hex_lower(mac);
  wipe_block32(s.key);
  for (auto& p : s.pieces) wipe_block32(p);
  return text;
}

std::string sign_request(std::string_view message) {
  SigningScratch scratch;
  return sign_request(std::span(reinterpret_cast<const uint8_t*>(message.data()), message.size()), scratch);
}

std::string signature_timestamp(std::chrono::system_clock::time_point now) {
  // Floors to whole seconds, so 90.9 s gives "90". A time before the epoch such as -0.5 s floors
  // to -1 and is reported as "0".
  auto secs = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  return secs <= 0 ? std::string("0") : std::to_string(secs);
}

std::string new_nonce() {
  uint8_t b[16];
  if (!platform::random_bytes(b)) panic("the system random source failed");
  // Sets the high nibble of byte 6 to 4 and the top two bits of byte 8 to 10, as a version 4 UUID
  // requires.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return hex_lower(b);
}

bool is_valid_header_value(std::string_view value) {
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 32 && c != 127))) return false;
  return true;
}

HttpHeaders signed_headers(std::string_view device_id, std::chrono::system_clock::time_point now,
                           std::string_view nonce) {
  HttpHeaders h;
  h.emplace_back("Content-Type", "application/json");
  const std::string& ua = USER_AGENT;
  // A User-Agent or device id that would break the header is left out rather than sent, though the
  // device id is still signed below.
  if (is_valid_header_value(ua)) h.emplace_back("User-Agent", ua);
  if (is_valid_header_value(device_id)) h.emplace_back("X-HWID", std::string(device_id));
  std::string timestamp = signature_timestamp(now);
  // Field order, the colons and the trimming of the device id are all part of what is signed.
  std::string message = timestamp;
  message += ':';
  message += nonce;
  message += ':';
  message += trim_unicode_white_space(device_id);
  message += ':';
  message += app_tag();
  std::string signature = sign_request(message);
  h.emplace_back("X-Client-Signature",
                 std::string(SIGNATURE_VERSION) + ":" + timestamp + ":" + std::string(nonce) + ":" + signature);
  return h;
}

HttpHeaders signed_headers(std::string_view device_id) {
  // Each call reads the clock and draws a fresh nonce, so calling it again for a resend would
  // change the signature.
  return signed_headers(device_id, std::chrono::system_clock::now(), new_nonce());
}

}  // namespace kelvoran
