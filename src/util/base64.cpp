/*
 * Decodes standard Base64 through a 256-entry table built at compile time, where -1 marks bytes
 * outside the alphabet, including "=" and white space.
 */
#include "util/base64.hpp"

#include <array>

namespace kelvoran {

namespace {

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = std::int8_t(i);
  return t;
}

constexpr auto TABLE = make_table();

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  // Only the last two characters may count as padding; an "=" earlier hits -1 in the table and
  // fails.
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  const std::size_t data_chars = text.size() - padding;
  std::uint32_t acc = 0;
  for (std::size_t i = 0; i < data_chars; ++i) {
    const std::int8_t v = TABLE[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | std::uint32_t(v);
    // Every four characters fill 24 bits in acc, emitted as three bytes.
    if (i % 4 == 3) {
      out.push_back(std::uint8_t(acc >> 16));
      out.push_back(std::uint8_t(acc >> 8));
      out.push_back(std::uint8_t(acc));
      acc = 0;
    }
  }
  // Three leftover characters hold 18 bits, the top 16 being the two bytes; two hold 12 bits, the
  // top 8 being one byte.
  if (padding == 1) {  // three characters: two bytes
    out.push_back(std::uint8_t(acc >> 10));
    out.push_back(std::uint8_t(acc >> 2));
  } else if (padding == 2) {  // two characters: one byte
    out.push_back(std::uint8_t(acc >> 4));
  }
  return out;
}

}  // namespace kelvoran
