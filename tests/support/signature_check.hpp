// What the real gateway does with X-Client-Signature: recompute the HMAC with the
// test key and tag and compare.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <string_view>
#include <vector>

namespace kelvoran::test {

// Reads each pair of hex digits as one byte in base 16: "0aff" gives {0x0a, 0xff}.
inline std::vector<unsigned char> hex_bytes(std::string_view hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Strips ASCII whitespace from both ends: " ab\n" gives "ab", and empty or all-whitespace input
// gives an empty string.
inline std::string trim_ascii(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// True when `header` ("v3:ts:nonce:mac") signs `hwid` with the build's key and tag.
inline bool signature_valid(std::string_view header, std::string_view hwid) {
  // Splits on every colon and keeps empty pieces, so "v3::x" gives three parts. A header with an
  // extra colon then fails the count check.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    auto pos = header.find(':', start);
    parts.emplace_back(header.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  // The MAC must be 64 characters, the hex length of a 32-byte SHA-256 result.
  if (parts.size() != 4 || parts[0] != "v3" || parts[2].size() != 32 || parts[3].size() != 64) return false;
  // Timestamp, nonce, trimmed hwid and tag are joined by colons; the version and the MAC are not
  // part of the signed text.
  std::string message = parts[1] + ":" + parts[2] + ":" + trim_ascii(hwid) + ":" + KL_SIGNING_TAG;
  auto key = hex_bytes(KL_SIGNING_KEY_HEX);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &mac_len);
  // The recomputed MAC is lowercase hex, so a header with uppercase digits does not compare equal.
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < mac_len; ++i) {
    hex.push_back(digits[mac[i] >> 4]);
    hex.push_back(digits[mac[i] & 15]);
  }
  return hex == parts[3];
}

}  // namespace kelvoran::test
