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

// Reads a /proc file relative to `dir_fd` into `out`; false when it cannot be
// read. `whole` reads to the end; otherwise one read is taken, enough for the
// short files (a name) and one system call fewer per process.
bool read_proc_file(int dir_fd, const char* name, std::string& out, bool whole = true) {
  out.clear();
  int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      if (whole) continue;
      break;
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
    if (ec != std::errc() || p != entry.data() + entry.size() || pid == 0 || entry.size() > 20) continue;

    // The files are opened by their path under /proc: a process that ends
    // meanwhile just fails its reads and is skipped.
    char path[64];
    const std::size_t prefix = entry.size();
    std::memcpy(path, entry.data(), prefix);
    auto file = [&](std::string_view leaf) {
      std::memcpy(path + prefix, leaf.data(), leaf.size());
      path[prefix + leaf.size()] = '\0';
      return path;
    };
    ProcessInfo info;
    info.pid = pid;
    if (!read_proc_file(proc_fd, file("/comm"), text, false)) continue;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    info.name = utf8_lossy(text);
    if (filter && !filter(info.name)) continue;
    if (read_proc_file(proc_fd, file("/cmdline"), text)) info.args = split_command_line(text);
    if (boot > 0 && hz > 0 && read_proc_file(proc_fd, file("/stat"), text)) {
      if (auto ticks = start_ticks(text)) info.start_time = boot + static_cast<std::int64_t>(*ticks / hz);
    }
    out.push_back(std::move(info));
  }
  ::closedir(dir);
  return out;
}

}  // namespace kelvoran::platform
