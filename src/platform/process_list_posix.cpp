#include "platform/process_list.hpp"

#include "util/utf8_lossy.hpp"

#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace kelvoran::platform {
namespace {

// Reads a whole /proc file relative to `dir_fd` into `out`; false when it cannot be read.
bool read_proc_file(int dir_fd, const char* name, std::string& out) {
  out.clear();
  int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0) ok = false;
    break;
  }
  ::close(fd);
  return ok;
}

// Seconds since the epoch at which the system booted ("btime" of /proc/stat); 0 when unknown.
std::int64_t boot_time() {
  std::string text;
  if (!read_proc_file(AT_FDCWD, "/proc/stat", text)) return 0;
  std::string_view v(text);
  auto at = v.find("\nbtime ");
  if (at == std::string_view::npos) return 0;
  v.remove_prefix(at + 7);
  std::int64_t boot = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), boot);
  (void)p;
  return ec == std::errc() && boot > 0 ? boot : 0;
}

// Field 22 of /proc/<pid>/stat (start time in clock ticks after boot). The
// second field is the name in parentheses, which may itself hold ") ", so the
// fields are counted from the last ')'.
std::optional<std::uint64_t> start_ticks(std::string_view stat) {
  auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  stat.remove_prefix(close + 1);
  // Fields 3 .. 22 follow; the 20th of them is the start time.
  for (int field = 3; field <= 22; ++field) {
    while (!stat.empty() && stat.front() == ' ') stat.remove_prefix(1);
    auto end = stat.find(' ');
    std::string_view value = stat.substr(0, end);
    if (value.empty()) return std::nullopt;
    if (field == 22) {
      std::uint64_t ticks = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), ticks);
      if (ec != std::errc() || p != value.data() + value.size()) return std::nullopt;
      return ticks;
    }
    if (end == std::string_view::npos) return std::nullopt;
    stat.remove_prefix(end);
  }
  return std::nullopt;
}

std::vector<std::string> split_command_line(std::string_view raw) {
  // Arguments are NUL-terminated; a process that rewrote its command line may
  // leave NUL padding at the end, which carries no arguments.
  while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
  std::vector<std::string> args;
  if (raw.empty()) return args;
  for (;;) {
    auto nul = raw.find('\0');
    args.push_back(utf8_lossy(raw.substr(0, nul)));
    if (nul == std::string_view::npos) break;
    raw.remove_prefix(nul + 1);
  }
  return args;
}

}  // namespace

std::vector<ProcessInfo> list_processes(const ProcessNameFilter& filter) {
  std::vector<ProcessInfo> out;
  int proc_fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc_fd < 0) return out;
  DIR* dir = ::fdopendir(proc_fd);
  if (!dir) {
    ::close(proc_fd);
    return out;
  }
  const std::int64_t boot = boot_time();
  const long hz = ::sysconf(_SC_CLK_TCK);
  std::string text;
  while (dirent* e = ::readdir(dir)) {
    std::string_view entry(e->d_name);
    std::uint32_t pid = 0;
    auto [p, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
    if (ec != std::errc() || p != entry.data() + entry.size() || pid == 0) continue;

    // Everything of one process is read through its folder, so a process that
    // ends meanwhile just fails its reads and is skipped.
    int pid_fd = ::openat(proc_fd, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pid_fd < 0) continue;
    ProcessInfo info;
    info.pid = pid;
    if (!read_proc_file(pid_fd, "comm", text)) {
      ::close(pid_fd);
      continue;
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    info.name = utf8_lossy(text);
    if (filter && !filter(info.name)) {
      ::close(pid_fd);
      continue;
    }
    if (read_proc_file(pid_fd, "cmdline", text)) info.args = split_command_line(text);
    if (boot > 0 && hz > 0 && read_proc_file(pid_fd, "stat", text)) {
      if (auto ticks = start_ticks(text)) info.start_time = boot + static_cast<std::int64_t>(*ticks / hz);
    }
    ::close(pid_fd);
    out.push_back(std::move(info));
  }
  ::closedir(dir);
  return out;
}

}  // namespace kelvoran::platform
