/*
 * Checks request signing: HMAC-SHA256 against fixed vectors and against OpenSSL, the key rebuilt
 * from five 32-byte pieces, the hex and timestamp helpers, the random nonce, and the header list
 * carrying the signature. Local helpers turn hex text into bytes, zero-pad a key into a Block32,
 * view text as bytes and compute a reference HMAC through OpenSSL.
 */
#include "net/security.hpp"

#include <openssl/hmac.h>

#include <gtest/gtest.h>

#include <set>

using namespace kelvoran;

namespace {

// Reads two hex digits at a time; an odd trailing digit is dropped.
std::vector<uint8_t> unhex(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Copies into a zeroed 32-byte block, so shorter keys are zero-padded, which HMAC treats the same
// as the unpadded key; callers pass at most 32 bytes.
Block32 padded_key(const std::vector<uint8_t>& k) {
  Block32 key{};
  std::copy(k.begin(), k.end(), key.begin());
  return key;
}

// Views the text's bytes without copying, so the span is valid only while s's data lives.
std::span<const uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string openssl_hmac(const std::vector<uint8_t>& key, std::string_view msg) {
  unsigned char out[32];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(msg.data()),
       msg.size(), out, &len);
  return hex_lower(std::span<const uint8_t>(out, len));
}

TEST(Signing, HmacMatchesRfc4231) {
  struct Case {
    std::vector<uint8_t> key;
    std::string data;
    const char* mac;
  };
  const Case cases[] = {
      {std::vector<uint8_t>(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {{'J', 'e', 'f', 'e'}, "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::vector<uint8_t>(20, 0xaa), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
  };
  // Each case is checked against both the project's hmac_sha256 and OpenSSL, so the vectors
  // themselves are cross-checked too.
  for (auto& c : cases) {
    EXPECT_EQ(hex_lower(hmac_sha256(padded_key(c.key), bytes(c.data))), c.mac);
    EXPECT_EQ(openssl_hmac(c.key, c.data), c.mac);
  }
}

TEST(Signing, SignRequestIsHmacUnderTheConfiguredKey) {
  // The configured key text must decode to exactly 32 bytes.
  auto key = unhex(KL_SIGNING_KEY_HEX);
  ASSERT_EQ(key.size(), 32u);
  // Includes an empty message and a multibyte one.
  for (std::string_view msg : {"", "1700000000:abc:dev:TAG", "a", "ключ"}) {
    auto sig = sign_request(msg);
    EXPECT_EQ(sig, openssl_hmac(key, msg));
    EXPECT_EQ(sig.size(), 64u);
    EXPECT_EQ(sig.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_EQ(sign_request("same"), sign_request("same"));
  // A one-character change gives a different signature.
  EXPECT_NE(sign_request("same"), sign_request("samf"));
}

TEST(Signing, PiecesXorToTheKeyAndAreWipedAfterUse) {
  Block32 p[5];
  signing_key_piece_1(p[0]);
  signing_key_piece_2(p[1]);
  signing_key_piece_3(p[2]);
  signing_key_piece_4(p[3]);
  signing_key_piece_5(p[4]);
  auto key = unhex(KL_SIGNING_KEY_HEX);
  // XOR of the five pieces at each index gives that key byte, while no piece on its own equals the
  // key.
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(p[0][i] ^ p[1][i] ^ p[2][i] ^ p[3][i] ^ p[4][i], key[i]);
  for (auto& piece : p) EXPECT_NE(std::vector<uint8_t>(piece.begin(), piece.end()), key);

  SigningScratch scratch;
  std::string msg = "m";
  // After signing, the scratch's key and every piece read back as zero.
  sign_request(bytes(msg), scratch);
  Block32 zero{};
  EXPECT_EQ(scratch.key, zero);
  for (auto& piece : scratch.pieces) EXPECT_EQ(piece, zero);
}

TEST(Signing, HexLowerAndTimestamp) {
  uint8_t b[] = {0x00, 0xab, 0x0f, 0xf0};
  EXPECT_EQ(hex_lower(b), "00ab0ff0");
  using namespace std::chrono;
  EXPECT_EQ(signature_timestamp(system_clock::time_point(seconds(1700000000) + milliseconds(999))), "1700000000");
  // Times before the epoch give "0", and the line above shows fractional seconds are dropped
  // rather than rounded.
  EXPECT_EQ(signature_timestamp(system_clock::time_point(seconds(-86400))), "0");
  EXPECT_EQ(signature_timestamp(system_clock::time_point(milliseconds(-1))), "0");
}

TEST(Signing, NonceIsASimpleUuidV4) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto n = new_nonce();
    ASSERT_EQ(n.size(), 32u);
    EXPECT_EQ(n.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Position 12 must be '4' and position 16 one of 8, 9, a, b: the UUID version 4 and variant
    // digits with the dashes removed.
    EXPECT_EQ(n[12], '4');
    EXPECT_NE(std::string("89ab").find(n[16]), std::string::npos);
    seen.insert(n);
  }
  // 200 draws with no repeat.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Signing, SignedHeadersInOrderWithVerifiableSignature) {
  using namespace std::chrono;
  auto now = system_clock::time_point(seconds(1765000000));
  std::string nonce = "0123456789ab4def8123456789abcdef";
  // The id has surrounding spaces and a trailing line feed.
  auto h = signed_headers("  dev-id \n", now, nonce);
  // A line feed is no valid header value: X-HWID is left out, the message uses the trimmed id.
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0], (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
  EXPECT_EQ(h[1].first, "User-Agent");
  EXPECT_EQ(h[2].first, "X-Client-Signature");
  std::string expected_sig = sign_request("1765000000:" + nonce + ":dev-id:" + std::string(app_tag()));
  EXPECT_EQ(h[2].second, "v3:1765000000:" + nonce + ":" + expected_sig);

  // An empty id is a valid header value, so X-HWID is sent empty and the signed message has an
  // empty field between the colons.
  auto e = signed_headers("", now, nonce);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[2], (std::pair<std::string, std::string>{"X-HWID", ""}));
  EXPECT_EQ(e[3].second, "v3:1765000000:" + nonce + ":" +
                             sign_request("1765000000:" + nonce + "::" + std::string(app_tag())));

  // Non-ASCII spaces are valid header bytes and go out unchanged, but are trimmed from the id
  // inside the signed message.
  auto u = signed_headers("\u00a0id\u3000", now, nonce);
  ASSERT_EQ(u.size(), 4u);
  EXPECT_EQ(u[2].second, "\u00a0id\u3000");  // sent unchanged
  EXPECT_EQ(u[3].second, "v3:1765000000:" + nonce + ":" +
                             sign_request("1765000000:" + nonce + ":id:" + std::string(app_tag())));

  auto a = signed_headers("dev");
  auto b = signed_headers("dev");
  // Two calls use the current time and a fresh nonce each, so their signatures differ.
  EXPECT_NE(a[3].second, b[3].second);
  EXPECT_EQ(app_tag().size(), 8u);
}

TEST(Signing, HeaderValueValidity) {
  EXPECT_TRUE(is_valid_header_value("a\tb ~"));
  EXPECT_TRUE(is_valid_header_value("Ёж"));
  EXPECT_FALSE(is_valid_header_value("a\nb"));
  EXPECT_FALSE(is_valid_header_value(std::string("a\x7f")));
  EXPECT_FALSE(is_valid_header_value(std::string("a\0b", 3)));
}

}  // namespace
