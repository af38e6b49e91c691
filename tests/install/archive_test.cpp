/*
 * Tests zip extraction, entry-name checks, the unpack chain and recursive folder copy.
 * check_entry_name sorts each entry name into a normalised relative path, a name to skip, or a
 * name that leaves the target; extract_zip_archive uses it to write entries in archive order.
 * unpack_archive tries the built-in reader first and, when that cannot read the file, the system
 * tar and shell tools, reporting the method that worked. A refused link entry gives a decisive
 * error that stops the chain before the system tools run. Each test works in its own TempDir, and
 * several check the whole tree to prove nothing landed outside the target.
 */
#include "game/archive.hpp"
#include "platform/unpack_tools.hpp"
#include "support/links.hpp"
#include "zip_builder.hpp"

#include <gtest/gtest.h>


using namespace kelvoran;
using namespace kelvoran::test;
namespace fs = std::filesystem;

// The entry whose fourth field is set is stored without the UTF-8 flag, so it must come out under
// the CP437-decoded name the test reads back.
TEST(ExtractZip, WritesNestedFilesFoldersAndDecodedNames) {
  TempDir t;
  write_zip(t / "a.zip", {{"empty/", ""},
                          {"a/b/c/deep.txt", "deep"},
                          {"win\\style\\file.txt", "back"},
                          {"Привет.txt", "utf8"},
                          {"\x80\x81.txt", "cp437", false, true},
                          {"./dot/x.txt", "dot"}});
  fs::path out = t / "out";
  // The target folder does not exist yet, so extraction must create it.
  ASSERT_TRUE(extract_zip_archive(t / "a.zip", out).has_value());
  EXPECT_TRUE(fs::is_directory(out / "empty"));
  EXPECT_EQ(read_file(out / "a/b/c/deep.txt"), "deep");
  EXPECT_EQ(read_file(out / "win/style/file.txt"), "back");
  EXPECT_EQ(read_file(out / u8path("Привет.txt")), "utf8");
  EXPECT_EQ(read_file(out / u8path("Çü.txt")), "cp437");
  EXPECT_EQ(read_file(out / "dot/x.txt"), "dot");

  // A second run overwrites every file.
  write_file(out / "a/b/c/deep.txt", "changed and longer");
  // The file was first rewritten with longer text; reading back exactly "deep" proves the second
  // run truncates rather than writing over the old bytes in place.
  ASSERT_TRUE(extract_zip_archive(t / "a.zip", out).has_value());
  EXPECT_EQ(read_file(out / "a/b/c/deep.txt"), "deep");
}

TEST(ExtractZip, EntryNameChecks) {
  // The order of Kind must match the order of alternatives in the variant check_entry_name
  // returns, because the assertion below compares index() with it.
  enum Kind { Path, Skipped, Outside };
  struct Case {
    std::string name;
    Kind kind;
    std::string relative;
  };
  // Path cases show the normalisation: backslashes become slashes, "." and empty parts drop, ".."
  // pops one level while it stays inside, and trailing separators go. For example "a/b/../../c/"
  // gives "c", and "a/.." gives nothing, so it is Skipped. The NUL case is built with an explicit
  // length of 3 so the NUL stays in the name. "..a/b..c" is a Path but "..a/b.." is Outside
  // because its last part ends in a dot. Device names are matched on the whole stem, so
  // "console.txt", "com10" and "lpt" pass.
  const Case cases[] = {
      {"../evil", Outside, ""},      {"/abs", Outside, ""},           {"\\abs", Outside, ""},
      {"C:\\x", Outside, ""},        {"c:x", Outside, ""},            {"a/C:/x", Outside, ""},
      {"a/../../x", Outside, ""},    {"a:b", Outside, ""},            {std::string("a\0b", 3), Outside, ""},
      {"a/b.txt", Path, "a/b.txt"},  {"a\\b\\", Path, "a/b"},         {"./a//b", Path, "a/b"},
      {"..a/b..c", Path, "..a/b..c"}, {"a/../b", Path, "b"},
      {"a\\..\\x", Path, "x"},       {"a/b/../../c/", Path, "c"},     {"a/./b/..", Path, "a"},
      {"", Skipped, ""},             {"./", Skipped, ""},             {"a/..", Skipped, ""},
      // Names that Windows takes for a device or a stream, or stores under another name.
      {"CON", Outside, ""},          {"nul.txt", Outside, ""},        {"COM1.jar", Outside, ""},
      {"LPT9", Outside, ""},         {"aux/x.txt", Outside, ""},      {"a/Prn.tar.gz", Outside, ""},
      {"a/nul .txt", Outside, ""},   {"a/COM\u00b2", Outside, ""},    {"a/file.txt:stream", Outside, ""},
      {"ab:c", Outside, ""},         {"a./b", Outside, ""},           {"a/b ", Outside, ""},
      {"..a/b..", Outside, ""},      {"a/.../b", Outside, ""},
      {"COM0", Outside, ""},         {"a/Lpt0.txt", Outside, ""},     {"CONIN$", Outside, ""},
      {"a/conout$.log", Outside, ""},
      {"console.txt", Path, "console.txt"}, {"com10", Path, "com10"}, {"lpt", Path, "lpt"},
      {"auxiliary/x", Path, "auxiliary/x"}, {"a/nul_x.txt", Path, "a/nul_x.txt"},
  };
  for (const auto& c : cases) {
    auto check = check_entry_name(c.name);
    ASSERT_EQ(check.index(), static_cast<std::size_t>(c.kind)) << c.name;
    // The refusal reason must quote the raw entry name, so an error shows which entry was refused.
    if (c.kind == Outside) EXPECT_NE(std::get<EntryOutside>(check).reason.find(c.name), std::string::npos);
    if (c.kind == Path) EXPECT_EQ(std::get<EntryPath>(check).relative.generic_string(), c.relative) << c.name;
  }
}

// Hostile names are dropped one by one and the rest still extract. The tree covers all of t, so an
// escape would show up there: "a/../../../escaped" from deep/out would land in t as "escaped".
// "sub/./b/../c.txt" normalises to "sub/c.txt".
TEST(ExtractZip, NamesLeavingTheTargetAreSkippedAndTheRestExtracts) {
  TempDir t;
  fs::path out = t / "deep/out";
  write_zip(t / "h.zip", {{"ok.txt", "ok"},
                          {"../evil", "x"},
                          {"/abs", "x"},
                          {"C:\\x", "x"},
                          {"a/../../../escaped", "x"},
                          {"a/../inside.txt", "inside"},
                          {"sub/./b/../c.txt", "c"},
                          {"nul.txt", "x"},
                          {"aux/x.txt", "x"},
                          {"sub/COM1", "x"},
                          {"sub/file.txt:stream", "x"},
                          {"dot./x.txt", "x"},
                          {"sub/console.txt", "console"}});
  ASSERT_TRUE(extract_zip_archive(t / "h.zip", out).has_value());
  EXPECT_EQ(tree(t.path()), (std::vector<std::string>{"deep", "deep/out", "deep/out/inside.txt", "deep/out/ok.txt",
                                                      "deep/out/sub", "deep/out/sub/c.txt",
                                                      "deep/out/sub/console.txt", "h.zip"}));
  EXPECT_EQ(read_file(out / "inside.txt"), "inside");
  EXPECT_EQ(read_file(out / "sub/c.txt"), "c");

  // The whole chain takes it from the built-in reader.
  fs::path root = t / "root";
  // The staging folder sits inside the root, yet the tree afterwards lists no ".unpack", so the
  // chain removes it after a built-in extraction.
  auto chain = unpack_archive(t / "h.zip", root, root / ".unpack");
  ASSERT_TRUE(chain.has_value()) << chain.error().text;
  EXPECT_EQ(*chain, UnpackMethod::BuiltIn);
  EXPECT_EQ(tree(root), (std::vector<std::string>{"inside.txt", "ok.txt", "sub", "sub/c.txt", "sub/console.txt"}));
}

// Nothing is written, not even "ok.txt", which comes before the link entry in the archive.
TEST(ExtractZip, LinkEntryRefusesTheArchiveWhole) {
  TempDir t;
  fs::path out = t / "deep/out";
  fs::create_directories(out);
  write_zip(t / "h.zip", {{"ok.txt", "x"}, {"link", "/etc", true}});
  auto r = extract_zip_archive(t / "h.zip", out);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("Архив отклонён"), std::string::npos) << r.error();
  EXPECT_TRUE(tree(out).empty());

  // The whole chain stops too: the system unpackers never see it.
  auto chain = unpack_archive(t / "h.zip", out, t / "staging");
  ASSERT_FALSE(chain.has_value());
  EXPECT_TRUE(chain.error().decisive);
  // No staging folder is left in t and the target stays empty.
  EXPECT_EQ(tree(t.path()), (std::vector<std::string>{"deep", "deep/out", "h.zip"}));
}

// Entries are written in archive order. Extraction stops at the first failure and keeps the files
// it has already written.
TEST(ExtractZip, FileBlockedByFolderFailsAndKeepsEarlierFiles) {
  TempDir t;
  write_zip(t / "a.zip", {{"first.txt", "1"}, {"blocked", "2"}, {"third.txt", "3"}});
  fs::create_directories(t / "out/blocked");
  auto r = extract_zip_archive(t / "a.zip", t / "out");
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(read_file(t / "out/first.txt"), "1");
  EXPECT_FALSE(fs::exists(t / "out/third.txt"));
}

TEST(ExtractZip, NotAZipGivesReaderText) {
  TempDir t;
  write_file(t / "bad.zip", "this is not an archive");
  auto r = extract_zip_archive(t / "bad.zip", t / "out");
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
  // A missing archive file also fails, not only an unreadable one.
  EXPECT_FALSE(extract_zip_archive(t / "missing.zip", t / "out").has_value());
}

// The 4096 junk bytes make the built-in reader fail, as the probe shows, so unpack_archive falls
// back to tar. The unpacked files merge into the existing root, keep.txt survives, and the staging
// folder is removed.
TEST(UnpackArchive, JunkInFrontFallsBackToTar) {
  if (test::under_wine()) GTEST_SKIP() << "wine has no tar.exe and only a stub of PowerShell";

  TempDir t;
  write_zip(t / "j.zip", {{"shared data/runtime/bin/javaw.exe", "java"}, {"game data/x.txt", "x"}});
  prepend_junk(t / "j.zip", 4096);
  EXPECT_FALSE(extract_zip_archive(t / "j.zip", t / "probe").has_value());

  fs::path root = t / "root";
  write_file(root / "game data/keep.txt", "kept");
  auto r = unpack_archive(t / "j.zip", root, root / ".unpack");
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(*r, UnpackMethod::Tar);
  EXPECT_EQ(read_file(root / "shared data/runtime/bin/javaw.exe"), "java");
  EXPECT_EQ(read_file(root / "game data/x.txt"), "x");
  EXPECT_EQ(read_file(root / "game data/keep.txt"), "kept");
  EXPECT_FALSE(fs::exists(root / ".unpack"));
}

TEST(UnpackArchive, SystemUnpackersAreCheckedToo) {
  if (test::under_wine()) GTEST_SKIP() << "wine has no tar.exe and only a stub of PowerShell";

  // libzip refuses these (junk in front); the tar listing or the tree check must catch them.
  const std::vector<ZipEntry> hostile[] = {
      {{"ok.txt", "x"}, {"../evil", "x"}},
      {{"ok.txt", "x"}, {"/abs", "x"}},
      {{"ok.txt", "x"}, {"link", "/etc", true}},
  };
  for (const auto& entries : hostile) {
    TempDir t;
    write_zip(t / "h.zip", entries);
    prepend_junk(t / "h.zip", 4096);
    fs::path root = t / "a/root";
    fs::create_directories(root);
    auto r = unpack_archive(t / "h.zip", root, root / ".unpack");
    ASSERT_FALSE(r.has_value()) << entries[1].name;
    EXPECT_TRUE(r.error().decisive) << r.error().text;
    EXPECT_NE(r.error().text.find("Архив отклонён"), std::string::npos) << r.error().text;
    // The tree of the whole TempDir proves that neither the root nor a staging folder received
    // anything.
    EXPECT_EQ(tree(t.path()), (std::vector<std::string>{"a", "a/root", "h.zip"}));
  }
}

// The apostrophe, spaces and brackets in the folder name must reach the shell tool as literal
// characters, so its command has to quote both paths.
TEST(UnpackArchive, ShellToolHandlesQuotesAndSpaces) {
  if (test::under_wine()) GTEST_SKIP() << "wine has no tar.exe and only a stub of PowerShell";

  TempDir t;
  fs::path dir = t / "it's a [folder]";
  fs::create_directories(dir);
  write_zip(dir / "a.zip", {{"x/y.txt", "y"}});
  auto r = unpack_with_tool(platform::shell_unpack_tool(dir / "a.zip", dir / "out"));
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(read_file(dir / "out/x/y.txt"), "y");
}

TEST(UnpackArchive, AllMethodsFailing) {
  if (test::under_wine()) GTEST_SKIP() << "wine has no tar.exe and only a stub of PowerShell";

  TempDir t;
  // The 10000 'z' bytes can be read by no method. The result is an ordinary failure, not a
  // decisive refusal, and nothing is left under the root.
  write_file(t / "bad.zip", std::string(10000, 'z'));
  fs::path root = t / "root";
  auto r = unpack_archive(t / "bad.zip", root, root / ".unpack");
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().decisive);
  EXPECT_TRUE(tree(root).empty());
}

// The destination already holds a longer file, which must be replaced whole. The source time is
// set 240 hours back and must be copied exactly. The symlink is followed, so the copy is a regular
// file holding the target's text.
TEST(CopyDir, CopiesAttributesTimesAndFollowsLinks) {
  TempDir t;
  fs::path src = t / "src", dst = t / "dst";
  write_file(src / "a/b/file.txt", "data");
  write_file(src / "exec.sh", "#!/bin/sh\n");
  fs::permissions(src / "exec.sh", fs::perms(0750));
  write_file(src / "target.txt", "pointed");
  KL_SYMLINK_OR_SKIP(src / "target.txt", src / "link.txt");
  auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(240);
  fs::last_write_time(src / "a/b/file.txt", old_time);
  write_file(dst / "a/b/file.txt", "old content that is longer");

  ASSERT_TRUE(copy_dir_recursive(src, dst).has_value());
  EXPECT_EQ(read_file(dst / "a/b/file.txt"), "data");
  EXPECT_EQ(fs::last_write_time(dst / "a/b/file.txt"), old_time);
#ifndef _WIN32  // Windows keeps no Unix mode bits
  EXPECT_EQ(fs::status(dst / "exec.sh").permissions(), fs::perms(0750));
#endif
  EXPECT_FALSE(fs::is_symlink(dst / "link.txt"));
  EXPECT_EQ(read_file(dst / "link.txt"), "pointed");
}

TEST(CopyDir, Failures) {
  TempDir t;
  write_file(t / "not-a-folder", "x");
  EXPECT_FALSE(copy_dir_recursive(t / "not-a-folder", t / "dst").has_value());
  EXPECT_FALSE(copy_dir_recursive(t / "missing", t / "dst2").has_value());

  // A file stands where a destination folder must be: the copy stops there.
  write_file(t / "src/sub/a.txt", "a");
  // The file named "sub" stands where the copy needs a folder for "sub/a.txt".
  write_file(t / "dst3/sub", "file in the way");
  auto r = copy_dir_recursive(t / "src", t / "dst3");
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
}
