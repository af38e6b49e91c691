// The running processes of the system with their names, command lines and
// start times, taken fresh on every call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran::platform {

struct ProcessInfo {
  std::uint32_t pid = 0;
  std::string name;               // executable name as the system reports it, UTF-8
  std::vector<std::string> args;  // the command line split into arguments (program first), UTF-8
                                  // with ill-formed parts replaced by U+FFFD
  std::int64_t start_time = 0;    // Unix seconds; 0 when it cannot be read
};

// Decides from a process's name whether its command line and start time are
// wanted; the others are left out of the list (reading command lines is the
// expensive part).
using ProcessNameFilter = std::function<bool(std::string_view name)>;

// Every process that can be seen and passes the filter (all when it is empty),
// in the system's order. Processes that end during the walk or cannot be read
// are skipped; the own process is listed like any other.
std::vector<ProcessInfo> list_processes(const ProcessNameFilter& filter = {});

}  // namespace kelvoran::platform
