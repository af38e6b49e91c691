#include "platform/failure_box.hpp"

namespace kelvoran::platform {

// A program started from a desktop here has its standard error in the session's log.
void show_failure_box(std::string_view) {}

}  // namespace kelvoran::platform
