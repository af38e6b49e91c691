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

// True when the program, the working folder, an argument or an environment edit
// holds NUL. The system reads such a text only up to the NUL, so a child would
// run something other than what was checked: start_process refuses it.
inline bool spec_holds_nul(const ProcessSpec& spec) {
  using Char = std::filesystem::path::value_type;
  auto text_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (spec.program.native().find(Char{0}) != std::filesystem::path::string_type::npos) return true;
  if (spec.working_dir.native().find(Char{0}) != std::filesystem::path::string_type::npos) return true;
  for (const auto& a : spec.args)
    if (text_nul(a)) return true;
  for (const auto& name : spec.env_remove)
    if (text_nul(name)) return true;
  for (const auto& [name, value] : spec.env_set)
    if (text_nul(name) || text_nul(value)) return true;
  return false;
}

// A started child. Dropping or replacing the handle never ends the child; on
// POSIX the child is still reaped once it ends.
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

// Starts the child. The error text is the system's description of the failure
// (a spec holding NUL: the system's text for an invalid argument).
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
