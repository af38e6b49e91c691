// Unicode case mapping of UTF-8 text (Cyrillic included).
#pragma once

#include <string>
#include <string_view>

namespace kelvoran {

// Upper case by the root locale's rules; invalid bytes become U+FFFD.
std::string to_upper_utf8(std::string_view text);

// Equal but for the case of ASCII letters (header names, file names, hex digits).
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace kelvoran
