// Text from outside that should be UTF-8 but may not be.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvoran {

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view bytes);

// Offset of the first ill-formed sequence at or after `from`, or npos; `length`
// gets the length of its maximal ill-formed subpart (at least 1).
std::size_t find_ill_formed_utf8(std::string_view bytes, std::size_t from, std::size_t& length);

// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path component or path as UTF-8 text, non-Unicode parts replaced by U+FFFD.
std::string path_to_utf8_lossy(const std::filesystem::path& path);

// A path from UTF-8 text; ill-formed sequences become U+FFFD instead of failing.
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace kelvoran
