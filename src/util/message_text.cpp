#include "util/message_text.hpp"

namespace kelvoran {

namespace {
constexpr std::string_view ELLIPSIS = "…";
}  // namespace

std::string cut_for_message(std::string_view value, std::size_t limit) {
  if (value.size() <= limit) return std::string(value);
  std::size_t cut = limit;
  // Back up over continuation bytes so that no character is split.
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  std::string out(value.substr(0, cut));
  out += ELLIPSIS;
  return out;
}

}  // namespace kelvoran
