/*
 * Gives the POSIX places to search for Java: the single folder /usr/lib/jvm, and a `which` lookup
 * of javaw.exe.
 */
#include "platform/java_places.hpp"

namespace kelvoran::platform {

std::vector<std::filesystem::path> java_vendor_dirs() { return {"/usr/lib/jvm"}; }

ProcessSpec where_javaw_command() {
  ProcessSpec s;
  s.program = "which";
  s.args = {"javaw.exe"};
  return s;
}

}  // namespace kelvoran::platform
