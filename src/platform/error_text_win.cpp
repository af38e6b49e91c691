#include "platform/error_text.hpp"

#include "platform/win_error.hpp"
#include "util/utf8_lossy.hpp"

namespace kelvoran::platform {

std::string error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category()) return system_error_text(static_cast<DWORD>(ec.value()));
  // The C runtime's texts are English ASCII; anything else is made safe to show.
  return utf8_lossy(ec.message());
}

}  // namespace kelvoran::platform
