/*
 * Checks the mods-folder helpers against tables and real temporary folders: splitting a path at a
 * "mods" component, deriving an optional mod's key from its directory string, walking a folder
 * into CollectedFile records, and moving a file into a removal folder. The walk tests build trees,
 * links and odd names on disk, then compare the sorted names that rel_names produces. The move
 * tests check the returned destination and also what is left on disk afterwards, including files
 * that must stay untouched.
 */
#include "game/mods_folder.hpp"

#include "support/links.hpp"
#include "support/portable.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvoran {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// Splitting happens at the first component equal to "mods" in any case. "coremods" does not count,
// and either separator kind does. A leading separator is dropped, so "\Mods\y.jar" splits at
// "Mods". A path that ends right at "mods" gives no split, but a trailing separator gives an empty
// rest. Only one separator is consumed after the match, so "a//MoDs//c.jar" keeps "/c.jar".
TEST(SplitModsPath, Table) {
  using Split = std::optional<std::pair<std::string, std::string>>;
  struct Case {
    const char* in;
    Split out;
  };
  const Case cases[] = {
      {"game data/Pack/mods/sub/x.jar", std::pair{"game data/Pack/mods", "sub/x.jar"}},
      {"\\Mods\\y.jar", std::pair{"Mods", "y.jar"}},
      {"game data/Pack/mods", std::nullopt},
      {"game data/Pack/mods/", std::pair{"game data/Pack/mods", ""}},
      {"coremods/x.jar", std::nullopt},
      {"a/mods/b/mods/c.jar", std::pair{"a/mods", "b/mods/c.jar"}},
      {"a//MoDs//c.jar", std::pair{"a//MoDs", "/c.jar"}},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(split_mods_path(c.in), c.out) << c.in;
}

// The key is the last component with trailing ".disabled" suffixes stripped first and then
// trailing ".jar" suffixes, case-sensitively. So "y.jar.disabled.disabled" gives "y",
// "y.disabled.jar" gives "y.disabled", and "Big.JAR" is kept whole.
TEST(OptionalModKey, Table) {
  struct Case {
    const char* directory;
    const char* key;
  };
  const Case cases[] = {
      {"game data/P/mods/foo-optional-mod.jar.disabled", "foo-optional-mod"},
      {"game data\\P\\mods\\a.jar.jar", "a"},
      {"plain.jar", "plain"},
      {"game data/P/mods/Big.JAR", "Big.JAR"},
      {"x/y.jar.disabled.disabled", "y"},
      {"x/y.disabled.jar", "y.disabled"},
      {"dir/", ""},
  };
  // Only the directory argument varies, so the expected key depends on it alone.
  for (const auto& c : cases) EXPECT_EQ(optional_mod_key(ProfileFileDto{c.directory, "n", 1, "h"}), c.key) << c.directory;
}

// Links get " (link)" appended and the list is sorted, so the result does not depend on the order
// the directory is read.
std::vector<std::string> rel_names(const std::vector<CollectedFile>& files) {
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.rel_name + (f.is_link ? " (link)" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

// Each of the thirteen nested folders holds one f.txt. Starting at depth 0, the walk reports
// exactly twelve files, so d13/f.txt lies past the depth limit.
TEST(CollectFilesRecursive, ListsTwelveLevelsDeepButNotThirteen) {
  TempDir dir;
  std::filesystem::path deep = dir.path();
  std::string rel;
  for (int level = 1; level <= 13; ++level) {
    deep /= "d" + std::to_string(level);
    rel += "d" + std::to_string(level) + "/";
    write_file(deep / "f.txt", "x");
  }
  std::vector<CollectedFile> out;
  collect_files_recursive(dir.path(), "", 0, out);
  ASSERT_EQ(out.size(), 12u);
  const auto names = rel_names(out);
  EXPECT_NE(std::find(names.begin(), names.end(),
                      "d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/f.txt"),
            names.end());
}

// "linked" points outside the tree and "loop" points back at the root. A walk that entered links
// would list secret.jar or never end; instead each link appears once, flagged.
TEST(CollectFilesRecursive, LinksAreListedFlaggedAndNotEntered) {
  TempDir dir, outside;
  write_file(outside / "inner" / "secret.jar", "s");
  write_file(dir / "a.jar", "a");
  write_file(dir / "sub" / "b.jar", "b");
  KL_DIRECTORY_SYMLINK_OR_SKIP(outside / "inner", dir / "linked");
  KL_SYMLINK_OR_SKIP(dir / "a.jar", dir / "sub" / "alias.jar");
  KL_DIRECTORY_SYMLINK_OR_SKIP(dir.path(), dir / "sub" / "loop");
  std::vector<CollectedFile> out;
  collect_files_recursive(dir.path(), "", 0, out);
  EXPECT_EQ(rel_names(out), (std::vector<std::string>{"a.jar", "linked (link)", "sub/alias.jar (link)", "sub/b.jar",
                                                       "sub/loop (link)"}));
  // Each path equals the walked root joined with rel_name, so rel_name stays relative to that
  // root.
  for (const auto& f : out) EXPECT_EQ(f.path, dir / std::filesystem::path(f.rel_name));
}

TEST(CollectFilesRecursive, PrefixNonUnicodeNamesAndMissingFolder) {
  TempDir dir;
  write_file(dir / "ok.jar", "x");
  const auto bad_name = test::non_unicode_name("bad", ".jar");
  write_file(dir / bad_name, "y");
  if (!std::filesystem::exists(dir / bad_name)) GTEST_SKIP() << "this file system takes no such name (wine)";
  std::vector<CollectedFile> out;
  collect_files_recursive(dir.path(), "mods", 3, out);
  // The bytes that are not Unicode come back as U+FFFD in rel_name, and the "mods" prefix is put
  // in front of every name.
  EXPECT_EQ(rel_names(out), (std::vector<std::string>{"mods/bad\xEF\xBF\xBD.jar", "mods/ok.jar"}));

  out.clear();
  // A missing folder and a path naming a plain file both add nothing to the output.
  collect_files_recursive(dir / "missing", "", 0, out);
  write_file(dir / "plain", "p");
  collect_files_recursive(dir / "plain", "", 0, out);
  EXPECT_TRUE(out.empty());
}

// The nested name is flattened with "_" to "sub_x.jar". Because that name and "1-sub_x.jar" are
// taken, the next numbered name, "2-sub_x.jar", is used. The existing files keep their contents
// and the source is gone.
TEST(MoveIntoFolder, CollisionsGetNumberedNames) {
  TempDir dir;
  const auto removed = dir / "removed-mods";
  write_file(removed / "sub_x.jar", "old0");
  write_file(removed / "1-sub_x.jar", "old1");
  write_file(dir / "mods" / "sub" / "x.jar", "new");
  auto moved = move_into_folder(removed, dir / "mods" / "sub" / "x.jar", "sub/x.jar");
  ASSERT_TRUE(moved.has_value()) << moved.error().message();
  EXPECT_EQ(*moved, removed / "2-sub_x.jar");
  EXPECT_EQ(read_file(removed / "2-sub_x.jar"), "new");
  EXPECT_EQ(read_file(removed / "sub_x.jar"), "old0");
  EXPECT_EQ(read_file(removed / "1-sub_x.jar"), "old1");
  EXPECT_FALSE(std::filesystem::exists(dir / "mods" / "sub" / "x.jar"));
}

TEST(MoveIntoFolder, CreatesFolderAndFlattensNestedNames) {
  TempDir dir;
  write_file(dir / "m" / "a" / "b" / "c.jar", "c");
  auto moved = move_into_folder(dir / "new" / "removed-mods", dir / "m" / "a" / "b" / "c.jar", "a/b/c.jar");
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(*moved, dir / "new" / "removed-mods" / "a_b_c.jar");
}

// A dangling link still occupies the name, so the move picks "1-x.jar" and leaves the link in
// place.
TEST(MoveIntoFolder, DanglingLinkUnderTheNameIsNotReplaced) {
  TempDir dir;
  const auto removed = dir / "removed-mods";
  std::filesystem::create_directories(removed);
  KL_SYMLINK_OR_SKIP(dir / "nowhere", removed / "x.jar");
  write_file(dir / "x.jar", "x");
  auto moved = move_into_folder(removed, dir / "x.jar", "x.jar");
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(*moved, removed / "1-x.jar");
  EXPECT_TRUE(std::filesystem::is_symlink(removed / "x.jar"));
}

// A file standing where the folder must be created, and a missing source, both give an error.
// Neither touches x.jar.
TEST(MoveIntoFolder, ErrorsLeaveTheFileInPlace) {
  TempDir dir;
  write_file(dir / "x.jar", "x");
  write_file(dir / "blocker", "a file where the folder must be");
  EXPECT_FALSE(move_into_folder(dir / "blocker" / "removed", dir / "x.jar", "x.jar").has_value());
  EXPECT_FALSE(move_into_folder(dir / "removed", dir / "missing.jar", "missing.jar").has_value());
  EXPECT_EQ(read_file(dir / "x.jar"), "x");
}

}  // namespace
}  // namespace kelvoran
