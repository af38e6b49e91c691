// Base64 of RFC 4648: the standard alphabet ("+" and "/") with "=" padding.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvoran {

// The decoded bytes, or none when the text is not canonical Base64: a length
// that is not a multiple of four, a character outside the alphabet (white
// space included), padding anywhere but at the end or more than two "=".
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace kelvoran
