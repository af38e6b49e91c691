// Outside values quoted in messages (a JSON text, a path, a server's answer)
// can be megabytes long; messages show only their start.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvoran {

// Longest part of a value that a message quotes, in bytes.
inline constexpr std::size_t MESSAGE_VALUE_LIMIT = 300;

// The value itself when it fits, else its first bytes up to a whole UTF-8
// character followed by "…".
std::string cut_for_message(std::string_view value, std::size_t limit = MESSAGE_VALUE_LIMIT);

}  // namespace kelvoran
