/*
 * Gives the Windows places to search for Java: six vendor folders under C:\Program Files, in fixed
 * order, and a where.exe lookup of javaw.exe on the search path.
 */
#include "platform/java_places.hpp"

namespace kelvoran::platform {

std::vector<std::filesystem::path> java_vendor_dirs() {
  return {L"C:\\Program Files\\Eclipse Adoptium", L"C:\\Program Files\\Java",
          L"C:\\Program Files\\BellSoft",         L"C:\\Program Files\\Microsoft",
          L"C:\\Program Files\\Amazon Corretto",  L"C:\\Program Files\\Zulu"};
}

ProcessSpec where_javaw_command() {
  ProcessSpec s;
  s.program = "where.exe";
  s.args = {"javaw.exe"};
  return s;
}

}  // namespace kelvoran::platform
