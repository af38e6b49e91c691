// Unicode text helpers shared by the path comparisons and the text checks.
#pragma once

#include <string>
#include <string_view>

namespace kelvoran {

// Full Unicode lower case (root locale) of UTF-8 text; ASCII text takes a fast path.
std::string unicode_lower(std::string_view text);

}  // namespace kelvoran
