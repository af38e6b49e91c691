// Unicode text helpers shared by the path comparisons and the text checks.
#pragma once

#include <string>
#include <string_view>

namespace kelvoran {

// Full Unicode lower case (root locale) of UTF-8 text; ASCII text takes a fast path.
std::string unicode_lower(std::string_view text);

// UTF-8 text without the Unicode White_Space characters (U+3000, no-break
// space and the others, not only ASCII) at both ends. Ill-formed bytes are
// never white space.
std::string_view trim_unicode_white_space(std::string_view text);

// True when the text is empty or holds only Unicode White_Space.
bool is_unicode_blank(std::string_view text);

// The first character that is a letter or a digit (Unicode Alphabetic or a
// numeric category) as UTF-8, or an empty text when there is none.
std::string first_alphanumeric(std::string_view text);

}  // namespace kelvoran
