#include "util/text_helpers.hpp"

#include <fmt/format.h>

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

}  // namespace kelvoran
