#include "util/windows_names.hpp"

#include "util/text_case.hpp"

#include <array>

namespace kelvoran {
namespace {

bool is_port_number(std::string_view digit) {
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  // "¹", "²" and "³" in UTF-8.
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

bool is_windows_reserved_name(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return false;
  if (component.find(':') != std::string_view::npos) return true;
  if (component.back() == '.' || component.back() == ' ') return true;
  // A device is known by what comes before the first dot, spaces at its end
  // dropped: "nul.txt" and "CON .log" open the device too.
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (std::string_view device :
       std::array<std::string_view, 6>{"con", "prn", "aux", "nul", "conin$", "conout$"})
    if (iequals_ascii(stem, device)) return true;
  if (stem.size() < 4) return false;
  const std::string_view prefix = stem.substr(0, 3);
  return (iequals_ascii(prefix, "com") || iequals_ascii(prefix, "lpt")) && is_port_number(stem.substr(3));
}

}  // namespace kelvoran
