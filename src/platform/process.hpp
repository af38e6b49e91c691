// Child processes: start a program directly (never through a shell) with an
// edited environment, wait for it, poll it, and run-and-capture for small tools.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvoran::platform {

// Where a child's standard output or error goes when it is not captured.
enum class ChildOutput { Inherit, Discard };

struct ProcessSpec {
  // A path, or a bare name looked up on PATH (on Windows the system folder
  // first, never the current folder).
  std::filesystem::path program;
  // Arguments after the program name, UTF-8; passed as they are, no shell.
  std::vector<std::string> args;
  // Working folder of the child; empty keeps the parent's.
  std::filesystem::path working_dir;
  // Variables removed from the inherited environment (case-insensitive names on Windows).
  std::vector<std::string> env_remove;
  // Variables added or replaced after the removals.
  std::vector<std::pair<std::string, std::string>> env_set;
  ChildOutput output = ChildOutput::Discard;
};

// A started child. Dropping the handle never ends the child.
class Process {
 public:
  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  bool valid() const;
  std::uint32_t id() const { return pid_; }

  // Blocks until the child ends; its exit code (on POSIX a death by signal N gives 128 + N).
  std::expected<int, std::string> wait();
  // Zero-time wait: nothing while the child runs, its exit code once it has ended.
  std::expected<std::optional<int>, std::string> try_wait();
  // The exit code when the child is known to have ended.
  std::optional<int> exit_code() const { return exit_code_; }

 private:
  friend std::expected<Process, std::string> start_process(const ProcessSpec& spec);
  std::uint32_t pid_ = 0;
  void* handle_ = nullptr;  // process handle on Windows
  std::optional<int> exit_code_;
};

// Starts the child. The error text is the system's description of the failure.
std::expected<Process, std::string> start_process(const ProcessSpec& spec);

struct CapturedRun {
  int exit_code = -1;
  std::string out;  // standard output, raw bytes
  std::string err;  // standard error, raw bytes
};

// Starts the child with both output streams captured and waits for it.
// `spec.output` is ignored. Blocking: call from the blocking pool.
std::expected<CapturedRun, std::string> run_capture(const ProcessSpec& spec);

// Looks a bare program name up as start_process would; a name with a folder part
// is returned unchanged. Nothing when it is not found.
std::optional<std::filesystem::path> find_program(const std::filesystem::path& name);

// The value of an environment variable of this process as UTF-8; nothing when
// it is unset or its value is not valid Unicode.
std::optional<std::string> environment_variable(const std::string& name);

}  // namespace kelvoran::platform
