/*
 * Starts child processes on POSIX with posix_spawn and waits for them. spawn_child resolves the
 * program on PATH, builds argv and an edited copy of environ, and points stdin at /dev/null. It
 * sends stdout and stderr to the given pipe ends, to /dev/null or to the parent's streams, and
 * closes every higher descriptor in the child. start_process and run_capture both go through it. A
 * Process holds only the pid and caches the decoded status once waitpid reaps the child; a handle
 * dropped before that passes the pid to reap_when_ended.
 */
#include "platform/process.hpp"

#include "util/utf8_lossy.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvoran::platform {
namespace {

// Text for an errno value or for a code returned by posix_spawn.
std::string errno_text(int e) { return std::strerror(e); }

// Example: a child killed by signal 9 gives 137. Any status that is neither an exit nor a signal
// gives -1.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Copies environ but drops every entry whose name is in env_remove or env_set. Names are compared
// exactly, so case matters. The env_set entries are then appended, so a set variable replaces the
// inherited one instead of appearing twice. Example: PATH in env_set drops the inherited PATH=...
// entry and appends the new one.
std::vector<std::string> build_environment(const ProcessSpec& spec) {
  std::vector<std::string> env;
  // An entry without '=' uses its whole text as the name.
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  auto removed = [&](std::string_view name) {
    for (const auto& r : spec.env_remove)
      if (name == r) return true;
    for (const auto& [k, v] : spec.env_set)
      if (name == k) return true;
    return false;
  };
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (!removed(name_of(entry))) env.emplace_back(entry);
  }
  for (const auto& [k, v] : spec.env_set) env.push_back(k + "=" + v);
  return env;
}

// Owns a pair of pipe ends; closes what is left on scope exit.
struct Pipe {
  // -1 marks an end that is not open.
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  // O_CLOEXEC keeps these ends out of other children. A dup2 onto 1 or 2 in the spawned child
  // gives a copy without that flag.
  bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  // Resets the end to -1 so the destructor does not close it a second time.
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

struct Spawned {
  pid_t pid;
};

std::expected<Spawned, std::string> spawn_child(const ProcessSpec& spec, int out_fd, int err_fd) {
  // Checked before anything else, because c_str() below would cut the text at a NUL.
  if (spec_holds_nul(spec)) return std::unexpected(errno_text(EINVAL));
  auto program = find_program(spec.program);
  // An unresolved name fails with ENOENT's text, without an attempt to spawn.
  if (!program) return std::unexpected(errno_text(ENOENT));

  std::string path = program->string();
  std::vector<std::string> args;
  // argv[0] is the name as given. The resolved path goes to posix_spawn separately.
  args.push_back(spec.program.string());
  for (const auto& a : spec.args) args.push_back(a);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  auto env = build_environment(spec);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard input is always /dev/null, so no child reads the launcher's input.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // A capture descriptor is duplicated onto 1. Without one, Discard opens /dev/null and Inherit
  // leaves the parent's stream in place. Standard error below follows the same rule.
  if (out_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  else if (spec.output == ChildOutput::Discard)
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (err_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
  else if (spec.output == ChildOutput::Discard)
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // The child must not keep the launcher's sockets or files open.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  std::string dir = spec.working_dir.string();
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());

  posix_spawnattr_t attr;
  // The child starts with no blocked signals and every signal at its default action, whatever the
  // launching thread has blocked or ignored.
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), envp.data());
  // Both attribute objects are destroyed before the result is checked, on success and on failure.
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) return std::unexpected(errno_text(rc));
  return Spawned{pid};
}

// A handle let go of while its child may still run: the child is waited for by
// pid alone (never any other child), on a small thread of its own when it still
// runs, so that it does not stay a zombie until the launcher exits.
void reap_when_ended(std::uint32_t child) {
  const auto pid = static_cast<pid_t>(child);
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != 0) return;  // ended and reaped now, or no child of ours
  // The thread captures only the pid and is detached, so nothing ever joins it.
  try {
    std::thread([pid] {
      int code = 0;
      while (::waitpid(pid, &code, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child is left as it was before, reaped at exit.
  }
}

// Requires a regular file the caller may execute; a folder with the execute bit does not qualify.
bool is_executable_file(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_program(const std::filesystem::path& name) {
  std::string n = name.string();
  if (n.empty()) return std::nullopt;
  // A name holding '/' is treated as a path and returned without checking that it exists.
  if (n.find('/') != std::string::npos) return name;
  const char* path_env = std::getenv("PATH");
  // An unset PATH falls back to a fixed list. A PATH that is set but empty yields one empty entry
  // and so finds nothing.
  std::string_view dirs = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    // An empty PATH entry means the current folder; skip it on purpose.
    if (!dir.empty()) {
      std::string candidate = dir + "/" + n;
      if (is_executable_file(candidate)) return std::filesystem::path(candidate);
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// other is left with pid 0, so its destructor does nothing.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      handle_(std::exchange(other.handle_, nullptr)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // A child of the replaced handle that is not yet known to have ended goes to reap_when_ended
    // first. Once exit_code_ is set, the child has already been reaped.
    if (pid_ != 0 && !exit_code_) reap_when_ended(pid_);
    pid_ = std::exchange(other.pid_, 0);
    handle_ = std::exchange(other.handle_, nullptr);
    exit_code_ = std::exchange(other.exit_code_, std::nullopt);
  }
  return *this;
}

// The child keeps running; it is not signalled.
Process::~Process() {
  if (pid_ != 0 && !exit_code_) reap_when_ended(pid_);
}

bool Process::valid() const { return pid_ != 0; }

std::expected<int, std::string> Process::wait() {
  if (exit_code_) return *exit_code_;
  // An empty or moved-from handle gives ECHILD's text.
  if (pid_ == 0) return std::unexpected(errno_text(ECHILD));
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(static_cast<pid_t>(pid_), &status, 0);
    // Only a return equal to the pid ends the loop. EINTR retries, and anything else is an error.
    if (r == static_cast<pid_t>(pid_)) break;
    if (r < 0 && errno == EINTR) continue;
    return std::unexpected(errno_text(errno));
  }
  // The decoded status is cached, so later calls and the destructor never wait on the pid again.
  exit_code_ = decode_status(status);
  return *exit_code_;
}

std::expected<std::optional<int>, std::string> Process::try_wait() {
  if (exit_code_) return exit_code_;
  if (pid_ == 0) return std::unexpected(errno_text(ECHILD));
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(errno_text(errno));
  // Under WNOHANG, 0 means the child still runs.
  if (r == 0) return std::optional<int>{};
  exit_code_ = decode_status(status);
  return exit_code_;
}

std::expected<Process, std::string> start_process(const ProcessSpec& spec) {
  auto s = spawn_child(spec, -1, -1);
  if (!s) return std::unexpected(s.error());
  Process p;
  // The fields are private; start_process fills them as a friend.
  p.pid_ = static_cast<std::uint32_t>(s->pid);
  return p;
}

std::expected<CapturedRun, std::string> run_capture(const ProcessSpec& spec) {
  Pipe out, err;
  // If the second pipe fails, the first is closed by its destructor.
  if (!out.open() || !err.open()) return std::unexpected(errno_text(errno));
  auto s = spawn_child(spec, out.fd[1], err.fd[1]);
  if (!s) return std::unexpected(s.error());
  // The parent's copies of the write ends must close now. Otherwise the reads below would never
  // see end of file after the child exits.
  out.close_end(1);
  err.close_end(1);

  CapturedRun run;
  pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  char buf[8192];
  while (open_count > 0) {
    // Waits without a timeout. A closed pipe shows up as nonzero revents, and the read that
    // follows returns 0.
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }

  // The child is waited for only after both pipes have closed.
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(s->pid, &status, 0);
    if (r == s->pid) break;
    if (r < 0 && errno == EINTR) continue;
    return std::unexpected(errno_text(errno));
  }
  run.exit_code = decode_status(status);
  return run;
}

}  // namespace kelvoran::platform
