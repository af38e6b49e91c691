/*
 * Tests the folder layout derived from the user's home. project_dirs gives the data folder under
 * the local application-data folder without creating it, and settings_path falls back to a bare
 * relative file name when no folder resolves. game_data_root and game_data_path put game data
 * under the roaming folder unless the settings name a custom folder. TempHome points these folders
 * at a temporary place, and its unset removes one variable, so each test controls what resolves.
 */
#include "core/project_dirs.hpp"

#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "support/temp_home.hpp"

namespace kelvoran {
namespace {

using test::TempHome;

TEST(ProjectDirs, DataFolderUnderLocalApplicationData) {
  TempHome home;
  auto dir = project_dirs();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, home.local() / "Kelvoran" / "Launcher" / "data");
  EXPECT_FALSE(std::filesystem::exists(*dir));  // nothing is created
  EXPECT_EQ(settings_path(), *dir / "settings.json");
}

#ifndef _WIN32  // Windows always resolves the user's folders
TEST(ProjectDirs, UnresolvedFoldersFallBack) {
  TempHome home;
  TempHome::unset("HOME");
  TempHome::unset("XDG_DATA_HOME");
  TempHome::unset("XDG_CONFIG_HOME");
  // With no home and no XDG folders nothing resolves, and every path falls back to a relative
  // name.
  EXPECT_FALSE(project_dirs());
  EXPECT_EQ(settings_path(), std::filesystem::path("settings.json"));
  EXPECT_EQ(game_data_root(LauncherSettings{}), std::filesystem::path("Kelvoran"));
}

TEST(ProjectDirs, RoamingWithoutProfileGivesRelativeRoot) {
  TempHome home;
  TempHome::unset("HOME");  // application-data folders still resolve through XDG
  // XDG still resolves the application-data folders, but the game data root falls back to the
  // relative "Kelvoran".
  EXPECT_TRUE(project_dirs());
  EXPECT_EQ(game_data_root(LauncherSettings{}), std::filesystem::path("Kelvoran"));
}

TEST(ProjectDirs, LocalWithoutRoamingGivesNoDataFolder) {
  TempHome home;
  TempHome::unset("HOME");
  TempHome::unset("XDG_CONFIG_HOME");
  EXPECT_FALSE(project_dirs());
}
#endif

TEST(ProjectDirs, GameDataRootFromSettings) {
  TempHome home;
  const auto fallback = home.roaming() / "Kelvoran";
  struct Case {
    std::optional<std::string> custom;
    std::filesystem::path root;
  };
  // A custom folder made only of white space, including Unicode spaces, counts as unset; any other
  // text is used exactly, surrounding spaces included, and is never created.
  const Case cases[] = {
      {std::nullopt, fallback},
      {"", fallback},
      {"   ", fallback},
      {"\t\u3000\u00a0", fallback},  // Unicode white space only
      {"  /games/kl  ", "  /games/kl  "},
      {"/does/not/exist", "/does/not/exist"},
  };
  for (const auto& c : cases) {
    LauncherSettings s;
    s.custom_game_dir = c.custom;
    EXPECT_EQ(game_data_root(s), c.root) << c.custom.value_or("<none>");
  }
  EXPECT_FALSE(std::filesystem::exists("/does/not/exist"));
}

TEST(ProjectDirs, PackFolderOnlyForPlainNames) {
  TempHome home;
  LauncherSettings s;
  EXPECT_EQ(game_data_path(s, "Surv10"), home.roaming() / "Kelvoran" / "game data" / "Surv10");
  EXPECT_EQ(game_data_path(s, "Сборка 1"), home.roaming() / "Kelvoran" / "game data" / test::u8path("Сборка 1"));
  // Names that are empty, dot names, or that hold a separator, a drive prefix or an absolute path
  // give no folder.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "C:x", "/abs"})
    EXPECT_FALSE(game_data_path(s, bad)) << bad;
  EXPECT_FALSE(game_data_path(s, std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace kelvoran
