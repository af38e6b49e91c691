#include "util/text_helpers.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>

namespace kelvoran {

std::string keep_digits(std::string_view text) {
  std::string out;
  for (char ch : text)
    if (ch >= '0' && ch <= '9') out.push_back(ch);
  return out;
}

std::string format_playtime(std::uint64_t seconds) {
  constexpr std::string_view ZERO = "0 ч.";
  constexpr std::string_view SECONDS = "{} сек.";
  constexpr std::string_view MINUTES = "{} мин.";
  constexpr std::string_view HOURS = "{} ч. {} мин.";
  if (seconds == 0) return std::string(ZERO);
  if (seconds < 60) return fmt::format(fmt::runtime(SECONDS), seconds);
  if (seconds < 3600) return fmt::format(fmt::runtime(MINUTES), seconds / 60);
  return fmt::format(fmt::runtime(HOURS), seconds / 3600, (seconds / 60) % 60);
}

std::optional<std::string> local_date_text(std::int64_t unix_seconds) {
  // Years 1 to 9999 only: beyond them the four-digit year of the text breaks
  // and some C libraries overflow.
  constexpr std::int64_t FIRST = -62135596800, END = 253402300800;
  if (unix_seconds < FIRST || unix_seconds >= END) return std::nullopt;
  try {
    return fmt::format("{:%d.%m.%Y}", fmt::localtime(static_cast<std::time_t>(unix_seconds)));
  } catch (const fmt::format_error&) {
    return std::nullopt;  // the system could not convert it
  }
}

}  // namespace kelvoran
