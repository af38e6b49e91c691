// Request signing: the signing key kept as five pieces, HMAC-SHA256, and the
// signed header set of a gateway request.
#pragma once

#include "net/http.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelvoran {

using Block32 = std::array<uint8_t, 32>;

// "v3": the first field of the signature header.
inline constexpr std::string_view SIGNATURE_VERSION = "v3";

// The 8-character tag mixed into every signed message (build setting).
std::string_view app_tag();

// Each writes its own fixed piece of the signing key; the bytewise XOR of the
// five pieces is the key, which therefore never stands whole in the program.
void signing_key_piece_1(Block32& out);
void signing_key_piece_2(Block32& out);
void signing_key_piece_3(Block32& out);
void signing_key_piece_4(Block32& out);
void signing_key_piece_5(Block32& out);

// Zeroes a block with stores the optimiser may not drop.
void wipe_block32(Block32& block);

// Two lower-case hex digits per byte, high nibble first.
std::string hex_lower(std::span<const uint8_t> bytes);

// HMAC-SHA256 (RFC 2104) under a 32-byte key.
Block32 hmac_sha256(const Block32& key, std::span<const uint8_t> message);

// The signature of a signed message: 64 lower-case hex digits of its
// HMAC-SHA256 under the signing key. The key and the pieces live only in
// `scratch` during the call and are wiped before it returns.
struct SigningScratch {
  std::array<Block32, 5> pieces;
  Block32 key;
};
std::string sign_request(std::span<const uint8_t> message, SigningScratch& scratch);
std::string sign_request(std::string_view message);

// Whole seconds since 1970 in decimal; "0" for a clock before 1970.
std::string signature_timestamp(std::chrono::system_clock::time_point now);
// A UUID version 4 from the cryptographic random source, 32 lower-case hex
// digits without hyphens. A failing random source ends the process.
std::string new_nonce();
// True when every byte is a tab or at least 32 and not 127.
bool is_valid_header_value(std::string_view value);

// The headers of a signed gateway request, in sending order: Content-Type,
// User-Agent, X-HWID, X-Client-Signature. Build it once per request; the
// resend of a fail-over carries the very same values.
HttpHeaders signed_headers(std::string_view device_id);
HttpHeaders signed_headers(std::string_view device_id, std::chrono::system_clock::time_point now,
                           std::string_view nonce);

}  // namespace kelvoran
