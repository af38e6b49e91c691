// Helpers of the PLAY tests: temporary folders, files, the stand-in game and its report.
#pragma once

#include "platform/process.hpp"
#include "support/portable.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kelvoran {

using test::TempDir;
using test::read_file;
using test::write_file;

using test::ScopedEnv;

inline std::filesystem::path standin_game_jar() { return KL_STANDIN_GAME_JAR; }

// A Java at `at`: Debian's Java through a link, or on Windows the native
// stand-in game (wine cannot start the machine's Java for a Windows program).
inline void place_java(const std::filesystem::path& at) {
  std::filesystem::create_directories(at.parent_path());
#ifdef _WIN32
  std::filesystem::copy_file(KL_STANDIN_JAVAW, at);
#else
  std::filesystem::create_symlink(std::filesystem::canonical(KL_SYSTEM_JAVA), at);
#endif
}

// A Java under the Windows name the launcher looks for.
inline std::filesystem::path make_javaw_symlink(const std::filesystem::path& home) {
  std::filesystem::path link = home / "bin" / "javaw.exe";
  place_java(link);
  return link;
}

inline int wait_exit_code(platform::Process& p) {
  auto r = p.wait();
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? *r : -1;
}

// What the stand-in game wrote about its start.
struct LaunchReport {
  std::string main_class;
  std::vector<std::string> args;
  std::vector<std::string> jvm;
  std::map<std::string, std::string> props;
  std::map<std::string, std::string> env;
  std::string cwd;
  bool found = false;
};

inline std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out.push_back(c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c);
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

inline LaunchReport read_report(const std::filesystem::path& p) {
  LaunchReport r;
  std::ifstream f(p);
  if (!f) return r;
  r.found = true;
  std::string line;
  while (std::getline(f, line)) {
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string kind = line.substr(0, tab);
    std::string value = line.substr(tab + 1);
    auto kv = [&](std::map<std::string, std::string>& m) {
      auto eq = value.find('=');
      m[unescape(value.substr(0, eq))] = eq == std::string::npos ? "" : unescape(value.substr(eq + 1));
    };
    if (kind == "main") r.main_class = value;
    else if (kind == "arg") r.args.push_back(unescape(value));
    else if (kind == "jvm") r.jvm.push_back(unescape(value));
    else if (kind == "cwd") r.cwd = unescape(value);
    else if (kind == "prop") kv(r.props);
    else if (kind == "env") kv(r.env);
  }
  return r;
}

}  // namespace kelvoran
