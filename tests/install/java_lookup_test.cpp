/*
 * Tests for find_java_executable, which tries sources in turn: a player-given path, then a server
 * path whose "{localPath}" placeholders become the root, then the fixed runtime components and a
 * depth-limited walk of java_runtime_dir(root), then JAVA_HOME, vendor folders and a where-style
 * lookup program. The find helper turns each result into one string, with errors prefixed "ERR:",
 * so every expectation is a single string comparison. Most tests pass an empty JavaSystemPlaces so
 * the machine's own Java cannot answer. The last test uses java_system_places() with PATH and
 * JAVA_HOME changed and then put back.
 */
#include "game/java_lookup.hpp"
#include "support/links.hpp"
#include "zip_builder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kelvoran;
using namespace kelvoran::test;
namespace fs = std::filesystem;

namespace {

// A default JavaSystemPlaces, so no answer can come from the machine's JAVA_HOME, vendor folders
// or search path.
JavaSystemPlaces no_system_places() { return {}; }

// A file `levels` below `base`: levels - 1 folders named tag1, tag2, ... then the file.
fs::path deep_path(const fs::path& base, int levels, const std::string& name, const std::string& tag) {
  fs::path p = base;
  for (int i = 1; i < levels; ++i) p /= tag + std::to_string(i);
  return p / name;
}

// Flattens both outcomes into one string, so a wrong error and a wrong path both show up as a
// plain mismatch in EXPECT_EQ.
std::string find(const fs::path& root, std::optional<std::string> player, std::optional<std::string> server,
                 const JavaSystemPlaces& places) {
  auto r = find_java_executable(root, player, server, places);
  return r ? r->string() : "ERR:" + r.error();
}

}  // namespace

// The name is compared whole and without regard to case: a trailing space, a missing extension or
// "java.exe" do not match.
TEST(JavaLookup, IsJavawExe) {
  EXPECT_TRUE(is_javaw_exe("javaw.exe"));
  EXPECT_TRUE(is_javaw_exe("JAVAW.EXE"));
  EXPECT_TRUE(is_javaw_exe("JavaW.Exe"));
  EXPECT_FALSE(is_javaw_exe("javaw.exe "));
  EXPECT_FALSE(is_javaw_exe("java.exe"));
  EXPECT_FALSE(is_javaw_exe("javaw"));
}

TEST(JavaLookup, PlayerThenServerThenComponents) {
  TempDir t;
  fs::path root = t / "root";
  fs::path runtime = java_runtime_dir(root);
  write_file(runtime / "jre-legacy/bin/javaw.exe", "");
  write_file(runtime / "java-runtime-gamma/bin/javaw.exe", "");
  write_file(t / "mine/javaw.exe", "");
  auto none = no_system_places();

  // An existing player path comes back exactly as it was given.
  EXPECT_EQ(find(root, (t / "mine/javaw.exe").string(), std::nullopt, none), (t / "mine/javaw.exe").string());
  // Missing or blank player paths fall through to the server's path.
  const std::string server = "{localPath}/shared data/runtime/windows-x64/jre-legacy/bin/javaw.exe";
  // "{localPath}" is 11 characters, so substr(11) keeps "/shared data/…" and the expected path is
  // the root with that tail appended.
  EXPECT_EQ(find(root, (t / "missing.exe").string(), server, none), root.string() + server.substr(11));
  // Tab and the ideographic space U+3000 count as blank as well.
  EXPECT_EQ(find(root, " \t\u3000", server, none), root.string() + server.substr(11));
  // Several placeholders are all replaced.
  fs::path twice = root.string() + "/sub" + root.string() + "/javaw.exe";
  write_file(twice, "");
  EXPECT_EQ(find(root, std::nullopt, "{localPath}/sub{localPath}/javaw.exe", none), twice.string());
  // Removed so that this file plays no part in the component checks that follow.
  fs::remove_all(root / "sub");
  // Components in their fixed order: gamma before jre-legacy.
  EXPECT_EQ(find(root, std::nullopt, std::nullopt, none), native_text(runtime / "java-runtime-gamma/bin/javaw.exe"));
  // Whitespace-only player and server paths count as absent and fall through to the components.
  EXPECT_EQ(find(root, "   ", "  ", none), native_text(runtime / "java-runtime-gamma/bin/javaw.exe"));
}

TEST(JavaLookup, RuntimeWalkDepthCaseAndFolders) {
  TempDir t;
  fs::path root = t / "root";
  fs::path runtime = java_runtime_dir(root);
  auto none = no_system_places();

  fs::create_directories(runtime / "a/javaw.exe");  // a folder of that name never matches
  // Nine folders plus the file: too deep for the walk, so nothing is found.
  write_file(deep_path(runtime, 10, "javaw.exe", "z"), "");
  EXPECT_EQ(find(root, std::nullopt, std::nullopt, none), "ERR:" + std::string(JAVA_NOT_FOUND_TEXT));

  // Eight levels with the name in upper case is found, which also shows the walk ignores case.
  write_file(deep_path(runtime, 8, "JAVAW.EXE", "b"), "");
  EXPECT_EQ(find(root, std::nullopt, std::nullopt, none), deep_path(runtime, 8, "JAVAW.EXE", "b").string());
  fs::remove_all(runtime / "b1");
  // With the depth-8 tree gone, a file at depth 9 is again not found. So the walk reaches depth 8
  // but not 9.
  write_file(deep_path(runtime, 9, "javaw.exe", "c"), "");
  EXPECT_EQ(find(root, std::nullopt, std::nullopt, none), "ERR:" + std::string(JAVA_NOT_FOUND_TEXT));
  write_file(deep_path(runtime, 5, "javaw.exe", "e"), "");
  EXPECT_EQ(find(root, std::nullopt, std::nullopt, none), deep_path(runtime, 5, "javaw.exe", "e").string());
}

TEST(JavaLookup, JavaHomeVendorsAndWhere) {
  TempDir t;
  fs::path root = t / "root";
  JavaSystemPlaces places;

  // JAVA_HOME with only "java.exe" gives that; "javaw.exe" is preferred when present.
  write_file(t / "home/bin/java.exe", "");
  places.java_home = (t / "home").string();
  // With only java.exe in JAVA_HOME/bin, that file is the answer.
  EXPECT_EQ(find(root, std::nullopt, std::nullopt, places), native_text(t / "home/bin/java.exe"));
  write_file(t / "home/bin/javaw.exe", "");
  EXPECT_EQ(find(root, std::nullopt, std::nullopt, places), native_text(t / "home/bin/javaw.exe"));
  // The runtime folder wins over JAVA_HOME.
  write_file(java_runtime_dir(root) / "jre-legacy/bin/javaw.exe", "");
  EXPECT_EQ(find(root, std::nullopt, std::nullopt, places),
            native_text(java_runtime_dir(root) / "jre-legacy/bin/javaw.exe"));
  fs::remove_all(root);
  // The root is gone and JAVA_HOME points nowhere, so the vendor checks below are the first source
  // that can answer.
  places.java_home = (t / "nowhere").string();

  // Vendors: only a javaw.exe directly in "bin" counts; missing vendor folders are skipped.
  write_file(t / "v1/jdk/javaw.exe", "");
  write_file(t / "v1/jdk/Bin/javaw.exe", "");
  write_file(t / "v2/jdk-21/bin/javaw.exe", "");
  fs::create_directories(t / "v3/linked");
  KL_DIRECTORY_SYMLINK_OR_SKIP(t / "v2/jdk-21", t / "v3/linked/jdk");
  places.vendor_dirs = {t / "missing", t / "v1", t / "v3", t / "v2"};
  // The answer lies two folders below t/v3 and through a directory link. v1 yields nothing, and
  // list order puts v3 ahead of v2, which holds the same file.
  EXPECT_EQ(find(root, std::nullopt, std::nullopt, places), native_text(t / "v3/linked/jdk/bin/javaw.exe"));
  // v1 alone yields nothing, so the lookup program decides each of the remaining cases.
  places.vendor_dirs = {t / "v1"};

  // where.exe: the first line, trimmed, taken without an existence test.
#ifdef _WIN32
  places.where.program = "cmd.exe";
  places.where.args = {"/c", "echo  /no/such/javaw.exe & echo /second"};
  // The doubled space after echo makes the line start with a space. The second line is ignored,
  // and the path is returned even though no such file exists.
  EXPECT_EQ(find(root, std::nullopt, std::nullopt, places), "/no/such/javaw.exe");
  places.where.args = {"/c", "echo /x/javaw.exe & exit 1"};
  // A failing exit code discards the output, even when that output names a path.
  EXPECT_EQ(find(root, std::nullopt, std::nullopt, places), "ERR:" + std::string(JAVA_NOT_FOUND_TEXT));
  places.where.args = {"/c", "echo.   "};
  // A line that is blank after trimming counts as not found.
  EXPECT_EQ(find(root, std::nullopt, std::nullopt, places), "ERR:" + std::string(JAVA_NOT_FOUND_TEXT));
#else
  places.where.program = "/bin/sh";
  // The leading space, trailing space and carriage return are all trimmed from the first line.
  places.where.args = {"-c", "printf ' /no/such/javaw.exe \\r\\n/second\\n'"};
  EXPECT_EQ(find(root, std::nullopt, std::nullopt, places), "/no/such/javaw.exe");
  places.where.args = {"-c", "echo /x/javaw.exe; exit 1"};
  EXPECT_EQ(find(root, std::nullopt, std::nullopt, places), "ERR:" + std::string(JAVA_NOT_FOUND_TEXT));
  places.where.args = {"-c", "echo '  '"};
  EXPECT_EQ(find(root, std::nullopt, std::nullopt, places), "ERR:" + std::string(JAVA_NOT_FOUND_TEXT));
#endif
  // A lookup program that cannot be started gives the ordinary not-found error, not an error of
  // its own.
  places.where.program = "kl-no-such-where";
  EXPECT_EQ(find(root, std::nullopt, std::nullopt, places), "ERR:" + std::string(JAVA_NOT_FOUND_TEXT));
}

#ifndef _WIN32  // the machine's Java, which a Windows program under wine cannot start
TEST(JavaLookup, RealJavaThroughJavawSymlink) {
  auto java = platform::find_program("java");
  ASSERT_TRUE(java.has_value());
  // The link is made to the canonical path so that it points straight at the real binary.
  fs::path real = fs::canonical(*java);
  TempDir t;

  // Found under the base-package runtime, and it really runs.
  fs::path root = t / "root";
  fs::path link = java_runtime_dir(root) / "java-runtime-delta/bin/javaw.exe";
  fs::create_directories(link.parent_path());
  fs::create_symlink(real, link);
  // java_system_places() is used here, yet the runtime component is tried before any of the system
  // places.
  auto found = find_java_executable(root, std::nullopt, std::nullopt, java_system_places());
  ASSERT_TRUE(found.has_value()) << found.error();
  // The link's own path is returned, not the target it resolves to.
  EXPECT_EQ(*found, link);
  platform::ProcessSpec spec;
  spec.program = *found;
  spec.args = {"-version"};
  auto run = platform::run_capture(spec);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->exit_code, 0);
  // "java -version" prints its version text to standard error.
  EXPECT_NE(run->err.find("version"), std::string::npos);

  // Found by the system's path lookup ("which" stands in for "where.exe").
  fs::path bin = t / "pathbin";
  fs::create_directories(bin);
  fs::create_symlink(real, bin / "javaw.exe");
  std::string old_path = std::getenv("PATH");
  // Prepending the folder makes its javaw.exe the first match on the search path.
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  // Without JAVA_HOME, the machine's Java home cannot answer before the path lookup.
  unsetenv("JAVA_HOME");
  // "empty-root" does not exist, so no runtime component or walk result can be found.
  auto by_path = find_java_executable(t / "empty-root", std::nullopt, std::nullopt, java_system_places());
  // PATH is restored before the assertions, because a failing ASSERT returns early and would leave
  // PATH changed.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(by_path.has_value()) << by_path.error();
  EXPECT_EQ(*by_path, bin / "javaw.exe");
}
#else
// The system's own lookup: where.exe on the search path. (wine's where.exe
// prints nothing, so there the lookup runs and finds no Java.)
TEST(JavaLookup, WhereExeOnTheSearchPath) {
  TempDir t;
  write_file(t / "pathbin/javaw.exe", "");
  auto old_path = get_env("PATH");
  // Prepended so this folder is searched ahead of every other entry on the search path.
  set_env("PATH", utf8_path(t / "pathbin") + ";" + old_path.value_or(""));
  // JAVA_HOME is cleared for this scope, so the system's Java home cannot answer first.
  ScopedEnv java_home("JAVA_HOME", std::nullopt);
  auto places = java_system_places();
  EXPECT_EQ(places.where.program, "where.exe");
  auto by_path = find_java_executable(t / "empty-root", std::nullopt, std::nullopt, places);
  // Restored before checking, for the same early-return reason as above.
  set_env("PATH", old_path.value_or(""));
  if (by_path)
    EXPECT_TRUE(fs::equivalent(*by_path, t / "pathbin/javaw.exe")) << by_path->string();
  else
    EXPECT_EQ(by_path.error(), JAVA_NOT_FOUND_TEXT);
}
#endif
