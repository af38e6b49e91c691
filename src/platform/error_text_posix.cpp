/*
 * Returns the standard library's message unchanged.
 */
#include "platform/error_text.hpp"

namespace kelvoran::platform {

std::string error_text(const std::error_code& ec) { return ec.message(); }

}  // namespace kelvoran::platform
