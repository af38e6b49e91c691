/*
 * Tests check_mods_folders and mods_check_verdict on folders laid out under a fresh temporary
 * root. Each test writes files, builds the server's file list with server_file, and passes both to
 * check_mods_folders. It then checks the result's removed and changed lists and move_failure, and
 * which files ended up in removed-mods. mods_check_verdict is always called after that on the same
 * result. Tests capture stdout to compare the line it prints, and compare the text it returns,
 * which stops the launch when present.
 */
#include "game/mods_check.hpp"

#include "game/sha1.hpp"
#include "play_support.hpp"
#include "support/links.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Hex SHA-1 of the bytes, so an entry's hash matches a file written with the same content.
std::string sha1_of(std::string_view s) {
  Sha1 h;
  h.update(s);
  return h.finalize_hex();
}

// Mimics a manifest entry: name is the last component of directory, so "game
// data/Pack/mods/known.jar" gives "known.jar"; size and hash come from content.
ProfileFileDto server_file(std::string directory, std::string_view content) {
  ProfileFileDto f;
  f.directory = std::move(directory);
  f.name = fs::path(f.directory).filename().string();
  f.size = content.size();
  f.hash = sha1_of(content);
  return f;
}

// Each test gets its own temporary root; mods() is the pack's mods folder and removed() is where
// moved files are expected to land.
class ModsCheck : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path root() const { return tmp.path(); }
  fs::path mods() const { return root() / "game data" / "Pack" / "mods"; }
  fs::path removed() const { return root() / "removed-mods"; }
};

// The list names only a config file, so no mods folder is checked: the mods folder at the root is
// not a listed one, and its jar stays.
TEST_F(ModsCheck, NoModsFolderInTheListWalksNothing) {
  write_file(root() / "mods" / "x.jar", "x");
  auto r = check_mods_folders(root(), {server_file("game data/Pack/config/a.toml", "a")});
  EXPECT_THAT(r.removed, IsEmpty());
  EXPECT_THAT(r.changed, IsEmpty());
  EXPECT_FALSE(r.move_failure);
  // A falsy verdict means nothing stops the launch.
  EXPECT_FALSE(mods_check_verdict(r));
  EXPECT_TRUE(fs::exists(root() / "mods" / "x.jar"));
}

// Only mod-like files count as foreign: .jar, .ZIP in any case, .litemod and .jar.disabled move,
// while .txt and .toml stay; nested files are reported by relative path with forward slashes.
TEST_F(ModsCheck, ForeignModFilesMovedOtherFilesStay) {
  write_file(mods() / "known.jar", "known");
  write_file(mods() / "notes.txt", "n");
  write_file(mods() / "cfg.toml", "c");
  write_file(mods() / "a.jar", "a");
  write_file(mods() / "b.ZIP", "b");
  write_file(mods() / "c.litemod", "c");
  write_file(mods() / "d.jar.disabled", "d");
  write_file(mods() / "extra" / "more" / "x.jar", "x");
  // A leading backslash and backslash separators still lead to the same mods folder and to
  // known.jar.
  auto r = check_mods_folders(root(), {server_file("\\game data\\Pack\\mods\\known.jar", "known")});
  EXPECT_THAT(r.removed, ElementsAre("a.jar", "b.ZIP", "c.litemod", "d.jar.disabled", "extra/more/x.jar"));
  EXPECT_THAT(r.changed, IsEmpty());
  EXPECT_TRUE(fs::exists(mods() / "known.jar"));
  EXPECT_TRUE(fs::exists(mods() / "notes.txt"));
  EXPECT_TRUE(fs::exists(mods() / "cfg.toml"));
  // Moved nested files are flattened: "extra/more/x.jar" becomes "extra_more_x.jar".
  EXPECT_TRUE(fs::exists(removed() / "extra_more_x.jar"));
  EXPECT_TRUE(fs::exists(removed() / "b.ZIP"));

  // Foreign mods alone print one line but return no verdict, so the launch goes on.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(mods_check_verdict(r));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Посторонние моды перенесены в removed-mods: a.jar, b.ZIP, c.litemod, d.jar.disabled, extra/more/x.jar\n");
}

// Three runs move a file with the same flattened name; the first keeps it and later ones get "1-"
// then "2-" in front, so earlier copies are not overwritten.
TEST_F(ModsCheck, FlattenedNameCollisionsGetCounters) {
  std::vector<ProfileFileDto> files = {server_file("game data/Pack/mods/known.jar", "known")};
  for (int i = 0; i < 3; ++i) {
    write_file(mods() / "extra" / "more" / "x.jar", "x" + std::to_string(i));
    auto r = check_mods_folders(root(), files);
    EXPECT_THAT(r.removed, ElementsAre("extra/more/x.jar"));
  }
  EXPECT_EQ(read_file(removed() / "extra_more_x.jar"), "x0");
  EXPECT_EQ(read_file(removed() / "1-extra_more_x.jar"), "x1");
  EXPECT_EQ(read_file(removed() / "2-extra_more_x.jar"), "x2");
}

// On-disk names differ in case from the list, and the hashes are uppercased; both still match, and
// a known mod ending in ".disabled" is verified against its entry, not called foreign.
TEST_F(ModsCheck, SwitchedOffKnownModIsVerifiedNotForeign) {
  write_file(mods() / "Opt-optional-mod.jar.disabled", "opt");
  write_file(mods() / "Upper.jar", "up");
  auto files = std::vector{server_file("game data/Pack/mods/opt-optional-mod.jar", "opt"),
                           server_file("game data/Pack/mods/upper.jar", "up")};
  for (auto& f : files)
    for (auto& c : f.hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto r = check_mods_folders(root(), files);
  EXPECT_THAT(r.removed, IsEmpty());
  EXPECT_THAT(r.changed, IsEmpty());
  EXPECT_TRUE(fs::exists(mods() / "Opt-optional-mod.jar.disabled"));
}

// A known mod with other content is moved and listed as changed; unlike foreign mods this returns
// a verdict that refuses the launch.
TEST_F(ModsCheck, ChangedModIsMovedAndStopsTheLaunch) {
  write_file(mods() / "known.jar", "tampered");
  write_file(mods() / "foreign.jar", "f");
  auto r = check_mods_folders(root(), {server_file("game data/Pack/mods/known.jar", "known")});
  EXPECT_THAT(r.removed, ElementsAre("foreign.jar"));
  EXPECT_THAT(r.changed, ElementsAre("known.jar"));
  EXPECT_EQ(read_file(removed() / "known.jar"), "tampered");
  testing::internal::CaptureStdout();
  auto verdict = mods_check_verdict(r);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Изменённые моды перенесены в removed-mods: known.jar\n");
  EXPECT_EQ(verdict, "Файлы модов были изменены и убраны. Нажмите «Играть» ещё раз: лаунчер скачает их заново.");
}

// KL_SYMLINK_OR_SKIP skips the test where no link can be made. The link is moved even though its
// target's content matches, and it is moved as a link, leaving the target. A coremods folder
// beside mods is checked too: core.jar counts as foreign, while readme.md stays.
TEST_F(ModsCheck, LinksAreAlwaysMovedAndCoremodsSiblingIsForeign) {
  write_file(root() / "elsewhere.jar", "known");
  fs::create_directories(mods());
  KL_SYMLINK_OR_SKIP(root() / "elsewhere.jar", mods() / "known.jar");
  write_file(root() / "game data" / "Pack" / "coremods" / "core.jar", "c");
  write_file(root() / "game data" / "Pack" / "coremods" / "readme.md", "r");
  auto r = check_mods_folders(root(), {server_file("game data/Pack/mods/known.jar", "known")});
  EXPECT_THAT(r.removed, ElementsAre("core.jar", "known.jar"));
  EXPECT_TRUE(fs::is_symlink(removed() / "known.jar"));
  EXPECT_TRUE(fs::exists(root() / "elsewhere.jar"));
  EXPECT_TRUE(fs::exists(root() / "game data" / "Pack" / "coremods" / "readme.md"));
}

// The listed folder climbs out of inner through "..", so nothing outside inner is walked or moved.
TEST_F(ModsCheck, ServerFolderOutsideTheRootIsIgnored) {
  write_file(root() / "outside" / "mods" / "x.jar", "x");
  fs::path inner = root() / "inner";
  fs::create_directories(inner);
  auto r = check_mods_folders(inner, {server_file("../outside/mods/y.jar", "y")});
  EXPECT_THAT(r.removed, IsEmpty());
  EXPECT_TRUE(fs::exists(root() / "outside" / "mods" / "x.jar"));
}

// A plain file where removed-mods must be a folder makes the move fail; the same move_failure text
// appears in the printed line and in the verdict, and foreign.jar stays in place.
TEST_F(ModsCheck, MoveFailureStopsWithItsText) {
  write_file(mods() / "foreign.jar", "f");
  write_file(removed(), "a file standing where the folder must be");
  auto r = check_mods_folders(root(), {server_file("game data/Pack/mods/known.jar", "known")});
  ASSERT_TRUE(r.move_failure);
  testing::internal::CaptureStdout();
  auto verdict = mods_check_verdict(r);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Не удалось убрать посторонние моды: " + *r.move_failure + "\n");
  EXPECT_EQ(verdict, "Не удалось убрать посторонние моды из папки mods: " + *r.move_failure +
                         ". Закройте игру и повторите.");
  EXPECT_TRUE(fs::exists(mods() / "foreign.jar"));
}

}  // namespace
}  // namespace kelvoran
