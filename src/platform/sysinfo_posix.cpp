/*
 * Gives no Windows values here and reads the machine id from /etc/machine-id.
 */
#include "platform/sysinfo.hpp"

#include <fstream>
#include <sstream>

namespace kelvoran::platform {

std::optional<std::string> windows_product_name() { return std::nullopt; }
std::optional<std::string> windows_build_number() { return std::nullopt; }

std::string machine_guid() {
  std::ifstream in("/etc/machine-id", std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace kelvoran::platform
