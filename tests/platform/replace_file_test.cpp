// The shared writer that replaces a whole file: what it leaves when the write
// or the move fails, or when the process dies between them.
#include "platform/replace_file.hpp"

#include "install/small_disk.hpp"
#include "support/portable.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kelvoran::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view OLD = "old contents";

int temporaries_in(const fs::path& dir) {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) n += is_replace_temporary(entry.path().filename().string());
  return n;
}

TEST(ReplaceFile, WritesReplacesAndLeavesNoTemporary) {
  test::TempDir dir;
  const auto target = dir / "cache.json";
  test::write_file(target, OLD);
  ASSERT_TRUE(replace_file(target, "new"));
  EXPECT_EQ(test::read_file(target), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

TEST(ReplaceFile, FailuresKeepTheOldFileAndLeaveNothingUnswept) {
  struct Case {
    const char* name;
    // Prepares the folder (the old file is written into it first); false: not possible here.
    std::function<bool(const fs::path& dir)> prepare;
    std::string bytes = "new";
    // The writer's own run; gives the failure, or nothing for a process that died.
    std::function<std::optional<ReplaceFailure>(const fs::path& target, std::string_view bytes)> run =
        [](const fs::path& target, std::string_view bytes) -> std::optional<ReplaceFailure> {
      auto r = replace_file(target, bytes);
      if (r) return std::nullopt;
      return r.error();
    };
    int temporaries_left = 0;
  };
  std::optional<test::SmallDisk> disk;
  const std::vector<Case> cases = {
      {"unwritable folder",
       [&](const fs::path& dir) {
#ifdef _WIN32
         (void)dir;
         return false;
#else
         if (::geteuid() != 0) {
           fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
           return true;
         }
         // Root writes anywhere: a disk mounted read-only.
         disk.emplace(dir, 1 << 20);
         if (!disk->mounted()) return false;
         test::write_file(dir / "t.json", OLD);
         return ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
#endif
       }},
      {"full disk",
       [&](const fs::path& dir) {
         disk.emplace(dir, 64 << 10);
         if (!disk->mounted()) return false;
         test::write_file(dir / "t.json", OLD);
         return true;
       },
       std::string(1 << 20, 'x')},
      {"a folder at the target's name",
       [](const fs::path& dir) {
         fs::remove(dir / "t.json");
         fs::create_directories(dir / "t.json" / "inside");
         return true;
       }},
#ifndef _WIN32  // ends a forked copy of the process
      {"killed between the write and the move", [](const fs::path&) { return true; }, "new",
       [](const fs::path& target, std::string_view bytes) -> std::optional<ReplaceFailure> {
         const pid_t child = ::fork();
         if (child == 0) {
           (void)replace_file(target, bytes, {.after_write = [](const fs::path&) { ::_exit(0); }});
           ::_exit(1);  // the hook never returned: not reached
         }
         int status = 0;
         EXPECT_EQ(::waitpid(child, &status, 0), child);
         EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         return std::nullopt;
       },
       1},
#endif
  };
  test::TempDir root;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = root / c.name;
    fs::create_directories(dir);
    const auto target = dir / "t.json";
    if (!fs::exists(target)) test::write_file(target, OLD);
    if (!c.prepare(dir)) {
      std::cout << "not possible here, skipped: " << c.name << '\n';
      disk.reset();
      continue;
    }
    const auto failure = c.run(target, c.bytes);
    if (c.temporaries_left == 0) {
      ASSERT_TRUE(failure.has_value());
      EXPECT_TRUE(failure->error) << failure->error.message();
      EXPECT_FALSE(fs::exists(failure->temporary));
    }
    if (fs::is_regular_file(target)) {
      EXPECT_EQ(test::read_file(target), OLD);
    }
    EXPECT_EQ(temporaries_in(dir), c.temporaries_left);

    // A leftover is swept once it is old enough that no writer can still be at it.
    for (const auto& entry : fs::directory_iterator(dir))
      if (is_replace_temporary(entry.path().filename().string(), "t.json"))
        test::set_modified(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    remove_stale_replace_temporaries(dir, "t.json");
    EXPECT_EQ(temporaries_in(dir), 0);
    disk.reset();
    fs::permissions(dir, fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace kelvoran::platform
