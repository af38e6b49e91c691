/*
 * Checks the launcher's start-up path. The leftover path takes the file name and adds .exe.old
 * after its stem. Two tests run a copy of the built launcher with no display and a private home.
 * The start must remove a leftover file beside the executable, or go on past one that cannot be
 * removed. Both starts must then fail with exit code 1 and an error on standard error that begins
 * with "Error: ".
 */
#include "launcher/startup.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using kelvoran::update_leftover_path;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kl-start-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

struct ProcResult {
  int exit_code = -1;
  std::string err;
};

// Runs `exe` with no display at all, collecting standard error.
ProcResult run_without_display(const fs::path& exe, const fs::path& home) {
  // The child's standard error goes into the pipe. The display variables are cleared so that
  // window creation fails, and the home folders point at the temporary folder.
  int pipefd[2];
  EXPECT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails, so the parent sees exit code 127 instead of 1.
    _exit(127);
  }
  // Closing the parent's write end lets read reach end of file once the child exits.
  close(pipefd[1]);
  ProcResult r;
  std::array<char, 512> buf;
  ssize_t n;
  while ((n = read(pipefd[0], buf.data(), buf.size())) > 0) r.err.append(buf.data(), static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // exit_code stays -1 if the child was killed by a signal.
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  return r;
}

}  // namespace

TEST(UpdateLeftover, ExtensionBecomesExeOld) {
  struct Case {
    const char* exe;
    const char* leftover;
  } cases[] = {
      {"/opt/k/KelvoranLauncher.exe", "/opt/k/KelvoranLauncher.exe.old"},
      {"/opt/k/kelvoran-launcher", "/opt/k/kelvoran-launcher.exe.old"},
      {"/opt/k.d/launcher", "/opt/k.d/launcher.exe.old"},
      {"C:/Games/Kelvoran.exe", "C:/Games/Kelvoran.exe.old"},
  };
  // Any extension is replaced by .exe.old, a missing one gets it added, and a dot in a folder name
  // is not taken as an extension.
  for (const auto& c : cases) EXPECT_EQ(update_leftover_path(c.exe).string(), c.leftover) << c.exe;
}

TEST(Startup, NoDisplayRemovesLeftoverThenFailsWithErrorAndCode1) {
  TempDir dir;
  fs::path exe = dir.path / "kelvoran-launcher";
  fs::copy_file(KL_LAUNCHER_EXE, exe);
  fs::path leftover = dir.path / "kelvoran-launcher.exe.old";
  std::ofstream(leftover) << "old executable";

  ProcResult r = run_without_display(exe, dir.path);
  EXPECT_EQ(r.exit_code, 1);
  // rfind at position 0 tests whether the text starts with "Error: ".
  EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
  EXPECT_GT(r.err.size(), std::string("Error: \n").size());
  EXPECT_FALSE(fs::exists(leftover));
}

TEST(Startup, UndeletableLeftoverDoesNotStopTheStart) {
  TempDir dir;
  fs::path exe = dir.path / "kelvoran-launcher";
  fs::copy_file(KL_LAUNCHER_EXE, exe);
  fs::create_directories(dir.path / "kelvoran-launcher.exe.old" / "inside");  // a folder cannot be deleted as a file

  ProcResult r = run_without_display(exe, dir.path);
  EXPECT_EQ(r.exit_code, 1);  // it got as far as the window
  EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
  EXPECT_TRUE(fs::exists(dir.path / "kelvoran-launcher.exe.old" / "inside"));
}
