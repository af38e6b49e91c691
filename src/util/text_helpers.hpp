// Small texts the pages show or read: digits of a typed code, play time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvoran {

// The ASCII digits 0-9 of the text, in their order; everything else dropped.
std::string keep_digits(std::string_view text);

// "0 ч.", "{} сек.", "{} мин." or "{} ч. {} мин." for a play time in seconds.
std::string format_playtime(std::uint64_t seconds);

// The date of a Unix time in the local time zone as "%d.%m.%Y"; none when the
// time is outside what the system's calendar can convert.
std::optional<std::string> local_date_text(std::int64_t unix_seconds);

}  // namespace kelvoran
