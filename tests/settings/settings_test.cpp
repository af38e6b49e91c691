/*
 * Tests how the launcher's settings.json is read and written. settings_to_text writes a fixed
 * pretty-printed layout. settings_from_text reads an object or a positional array with strict
 * types and reports any error with a line and column. load_settings and save_settings connect both
 * to the file at settings_path. load_settings always returns a record: a rejected file gives
 * defaults, one line on standard error and a ".bad" copy, while a missing or unreadable file gives
 * defaults silently. save_settings writes a ".tmp" file before replacing the real one and stores
 * access tokens under a "protected:v1:" prefix.
 */
#include "core/settings.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <iterator>
#include <string>

#include "core/project_dirs.hpp"
#include "support/temp_home.hpp"

namespace kelvoran {
namespace {

using test::TempHome;

// The exact text for default settings: two-space indent, fixed field order, and no newline after
// the closing brace.
const std::string DEFAULT_FILE = R"({
  "theme_preset": "kelvoran",
  "theme_color": null,
  "show_tooltips": true,
  "pack_transition": true,
  "ram_mb": 8192,
  "xms_mb": 2048,
  "game_width": 900,
  "game_height": 600,
  "fullscreen": false,
  "java_path": null,
  "custom_jvm_args": "",
  "selected_profile": null,
  "saved_user": null,
  "custom_game_dir": null,
  "profile_stats": {},
  "account_profile_stats": {},
  "pack_launch_overrides": {},
  "signed_out": false
})";

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Binary mode with stream iterators returns the bytes unchanged, including invalid UTF-8.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& p, std::string_view text) {
  // A fresh TempHome has no data folder, so the parent is created first.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class Settings : public ::testing::Test {
 protected:
  // Declared before `path` so it is constructed first; settings_path then already resolves inside
  // the temporary home.
  TempHome home;
  std::filesystem::path path = settings_path();
};

TEST_F(Settings, DefaultFileByteForByte) {
  ASSERT_EQ(settings_to_text(LauncherSettings{}).value(), DEFAULT_FILE);
  ASSERT_TRUE(save_settings(LauncherSettings{}));  // creates the data folder
  EXPECT_EQ(read_file(path), DEFAULT_FILE);
  // A successful save leaves no ".tmp" file behind.
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

TEST_F(Settings, NestedRecordsLayout) {
  LauncherSettings s;
  s.theme_color = std::array<std::uint8_t, 3>{172, 150, 226};
  s.xms_mb.reset();
  s.profile_stats["Surv10"] = ProfileGameStats{3600, 1751155200};
  // Days are inserted out of order; the writer sorts them ascending, as the later check shows.
  s.account_profile_stats["u-1"]["Surv10"] = AccountPackStats{{60, std::nullopt}, {{20270, 5}, {20268, 7}}};
  // Backslashes in java_path and quotes in the JVM arguments check JSON escaping in nested
  // records.
  s.pack_launch_overrides["Surv10"] = PackLaunchOverride{true, LaunchOptions{4096, std::nullopt, 1280, 720, true, "C:\\j\\javaw.exe", "-Dx=\"1\""}};
  auto text = settings_to_text(s).value();
  EXPECT_NE(text.find("  \"theme_color\": [\n    172,\n    150,\n    226\n  ],\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  \"xms_mb\": null,\n"), std::string::npos);
  EXPECT_NE(text.find(R"("profile_stats": {
    "Surv10": {
      "total_playtime_secs": 3600,
      "last_launch_time": 1751155200
    }
  },)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("playtime_by_day": {
          "20268": 7,
          "20270": 5
        })"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("java_path": "C:\\j\\javaw.exe",
        "custom_jvm_args": "-Dx=\"1\"")"), std::string::npos) << text;
  auto back = settings_from_text(text);
  ASSERT_TRUE(back) << back.error();
  // The text written for every field reads back to an equal record.
  EXPECT_EQ(*back, s);
}

struct BadFile {
  const char* name;
  const char* text;
};

// The fixture gives each bad text its own fresh home and settings path.
class SettingsReadErrors : public Settings, public ::testing::WithParamInterface<BadFile> {};

TEST_P(SettingsReadErrors, DefaultsOneLineAndFileKept) {
  write_file(path, GetParam().text);
  ::testing::internal::CaptureStderr();
  auto s = load_settings();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(s, LauncherSettings{});
  const std::string prefix = "Failed to parse settings.json at " + path.string() + ": ";
  EXPECT_TRUE(err.starts_with(prefix)) << err;
  EXPECT_NE(err.find(" at line "), std::string::npos) << err;
  // The whole diagnostic is exactly one line, even though the message embeds the parser's
  // position.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(err.ends_with("\n"));
  EXPECT_EQ(read_file(path), GetParam().text);  // untouched
  // The rejected text is kept as a ".bad" copy beside the original.
  EXPECT_EQ(read_file(path.string() + ".bad"), GetParam().text);
}

// Rejections include a repeated top-level key, 4294967296 (one past the 32-bit unsigned range),
// fractions, exponents, quoted or null numbers, and wrong kinds. The too_long_array case has 19
// elements against the 18 fields of DEFAULT_FILE. A repeated key inside a record is rejected too,
// while in maps the later entry wins.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsReadErrors,
    ::testing::Values(
        BadFile{"empty", ""}, BadFile{"only_space", " \n\t "},
        BadFile{"ram_twice", R"({"ram_mb": 1, "ram_mb": 2})"},
        BadFile{"ram_negative", R"({"ram_mb": -1})"},
        BadFile{"ram_too_big", R"({"ram_mb": 4294967296})"},
        BadFile{"ram_fraction", R"({"ram_mb": 8192.5})"},
        BadFile{"ram_exponent", R"({"ram_mb": 8e3})"},
        BadFile{"ram_quoted", R"({"ram_mb": "8192"})"},
        BadFile{"ram_null", R"({"ram_mb": null})"},
        BadFile{"stats_null", R"({"profile_stats": null})"},
        BadFile{"overrides_array", R"({"pack_launch_overrides": []})"},
        BadFile{"trailing", R"({} x)"},
        BadFile{"syntax", R"({"ram_mb": 1,})"},
        BadFile{"number_root", "5"},
        BadFile{"too_long_array", "[\"kelvoran\",null,true,true,8192,2048,900,600,false,null,\"\",null,null,null,{},{},{},false,1]"},
        BadFile{"preset_capital", R"({"theme_preset": "Light"})"},
        BadFile{"preset_number", R"({"theme_preset": 1})"},
        BadFile{"colour_short", R"({"theme_color": [1, 2]})"},
        BadFile{"colour_byte", R"({"theme_color": [1, 2, 256]})"},
        BadFile{"user_no_token", R"({"saved_user": {"name": "a", "uuid": "b"}})"},
        BadFile{"user_short_array", R"({"saved_user": ["a", "b", "c"]})"},
        BadFile{"options_no_fullscreen", R"({"pack_launch_overrides": {"p": {"enabled": true, "options":
            {"ram_mb": 1, "game_width": 1, "game_height": 1, "custom_jvm_args": ""}}}})"},
        BadFile{"stats_one_element", R"({"profile_stats": {"p": [5]}})"},
        BadFile{"secs_too_big", R"({"profile_stats": {"p": {"total_playtime_secs": 18446744073709551616}}})"},
        BadFile{"day_is_date", R"({"account_profile_stats": {"u": {"p": {"playtime_by_day": {"2025-06-29": 1}}}}})"},
        BadFile{"day_leading_space", R"({"account_profile_stats": {"u": {"p": {"playtime_by_day": {" 1": 1}}}}})"},
        BadFile{"account_stats_too_long", R"({"account_profile_stats": {"u": {"p": [[0, null], {}, 1]}}})"},
        BadFile{"duplicate_in_record", R"({"profile_stats": {"p": {"total_playtime_secs": 1, "total_playtime_secs": 2}}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Settings, WrongKindTextNamesRecordAndPosition) {
  auto r = settings_from_text("5");
  ASSERT_FALSE(r);
  // Errors name the expected record and the position where the value starts.
  EXPECT_EQ(r.error(), "invalid type: integer `5`, expected struct LauncherSettings at line 1 column 1");
  r = settings_from_text("{\n  \"profile_stats\": {\"p\": [5]}\n}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid length 1, expected struct ProfileGameStats with 2 elements at line 2 column 28");
}

struct GoodFile {
  const char* name;
  const char* text;
};

class SettingsAccepted : public Settings, public ::testing::WithParamInterface<GoodFile> {};

TEST_P(SettingsAccepted, ReadsWithoutMessage) {
  ::testing::internal::CaptureStderr();
  auto s = settings_from_text(GetParam().text);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(s) << s.error();
}

// Byte order marks are skipped. Unknown keys are ignored, and keys are case-sensitive, so "RAM_MB"
// is unknown. Arrays shorter than the record fill the rest from defaults.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsAccepted,
    ::testing::Values(GoodFile{"empty_object", "{}"}, GoodFile{"empty_array", "[]"},
                      GoodFile{"boms", "\xEF\xBB\xBF\xEF\xBB\xBF{}"},
                      GoodFile{"unknown_keys", R"({"zzz": {"a": [1, {"b": null}]}, "RAM_MB": "x"})"},
                      GoodFile{"slate_object", R"({"theme_preset": {"slate": null}})"},
                      GoodFile{"max_u64", R"({"profile_stats": {"p": {"total_playtime_secs": 18446744073709551615}}})"},
                      GoodFile{"negative_day", R"({"account_profile_stats": {"u": {"p": {"playtime_by_day": {"-1": 3}}}}})"},
                      GoodFile{"account_stats_short_array", R"({"account_profile_stats": {"u": {"p": [[1, null]]}}})"},
                      GoodFile{"trailing_whitespace", "{} \r\n\t"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Settings, ValuesOfAcceptedFiles) {
  auto s = settings_from_text(R"({"theme_preset": {"slate": null}, "signed_out": true, "future_key": 1,
    "saved_user": {"name": "Steve", "uuid": "u-1", "access_token": "plain"},
    "profile_stats": {"p": {"total_playtime_secs": 1}, "p": {"total_playtime_secs": 2}},
    "account_profile_stats": {"u-1": {"p": {}}},
    "pack_launch_overrides": {"p": {"enabled": false, "options": {"ram_mb": 4096, "game_width": 1,
      "game_height": 2, "fullscreen": true, "custom_jvm_args": "-X"}}}})");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->theme_preset, ThemePreset::Slate);
  EXPECT_TRUE(s->signed_out);
  // A plain token is read as given, and the missing fourth field is empty.
  EXPECT_EQ(s->saved_user, (SavedUser{"Steve", "u-1", "plain", std::nullopt}));
  EXPECT_EQ(s->profile_stats.at("p").total_playtime_secs, 2u);  // later entry wins in maps
  EXPECT_EQ(s->account_profile_stats.at("u-1").at("p"), AccountPackStats{});
  const auto& o = s->pack_launch_overrides.at("p").options;
  // Inside launch options an absent xms_mb reads as none, unlike the top level, where absence
  // gives 2048.
  EXPECT_FALSE(o.xms_mb);
  EXPECT_FALSE(o.java_path);
  EXPECT_EQ(o.ram_mb, 4096u);
}

TEST_F(Settings, XmsNullIsNoneAbsentIs2048) {
  EXPECT_EQ(settings_from_text(R"({"xms_mb": null})")->xms_mb, std::nullopt);
  EXPECT_EQ(settings_from_text(R"({})")->xms_mb, 2048u);
  EXPECT_EQ(settings_from_text(R"({"xms_mb": 512})")->xms_mb, 512u);
  // Positional arrays shorter than the record leave the later fields at their defaults, so xms_mb
  // stays 2048.
  EXPECT_EQ(settings_from_text(R"(["light", [1, 2, 3], false])")->xms_mb, 2048u);
}

TEST_F(Settings, DaysWrittenInAscendingOrder) {
  auto s = settings_from_text(R"({"account_profile_stats": {"u": {"p": {"playtime_by_day": {"20270": 1, "20268": 2}}}}})");
  ASSERT_TRUE(s);
  auto text = settings_to_text(*s).value();
  EXPECT_LT(text.find("\"20268\""), text.find("\"20270\""));
}

TEST_F(Settings, PlainTokenReadThenStoredProtected) {
  write_file(path, R"({"saved_user": {"name": "Steve", "uuid": "u-1", "access_token": "tok-123.secret"}})");
  auto s = load_settings();
  ASSERT_TRUE(s.saved_user);
  EXPECT_EQ(s.saved_user->access_token, "tok-123.secret");
  ASSERT_TRUE(save_settings(s));
  const auto text = read_file(path);
  // The plain token must not appear in the saved file; load turns the protected form back into the
  // same token.
  EXPECT_EQ(text.find("tok-123.secret"), std::string::npos) << text;
  EXPECT_NE(text.find("\"access_token\": \"protected:v1:"), std::string::npos) << text;
  auto again = load_settings();
  ASSERT_TRUE(again.saved_user);
  EXPECT_EQ(again.saved_user->access_token, "tok-123.secret");
  EXPECT_EQ(again, s);
}

TEST_F(Settings, TokenOfAnotherUserDropsOnlyTheAccount) {
  LauncherSettings s;
  s.saved_user = SavedUser{"Steve", "u-1", "tok", "https://skins/x.png"};
  s.ram_mb = 4096;
  ASSERT_TRUE(save_settings(s));
  // Another user's key: the protected token can no longer be turned back.
#ifdef _WIN32
  // The system keeps each user's keys itself; what cannot be turned back here is
  // a blob whose closing signature no longer matches.
  std::string text = read_file(path);
  const std::string prefix = "\"access_token\": \"protected:v1:";
  const auto at = text.find(prefix);
  ASSERT_NE(at, std::string::npos) << text;
  const auto end = text.find('"', at + prefix.size());
  // The blob must be longer than 8 characters so that the changed character lies inside it.
  ASSERT_GT(end, at + prefix.size() + 8) << text;
  char& c = text[end - 6];
  // Alternating between A and B always changes the character, whatever it was.
  c = c == 'A' ? 'B' : 'A';
  write_file(path, text);
#else
  std::filesystem::remove(home.local() / "Kelvoran" / "Launcher" / "protect.key");
  // A different 32-byte key replaces the one used to protect the token, so the token can no longer
  // be turned back.
  write_file(home.local() / "Kelvoran" / "Launcher" / "protect.key", std::string(32, 'k'));
#endif
  ::testing::internal::CaptureStderr();
  auto loaded = load_settings();
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(loaded.saved_user);
  // Only the account is dropped, with a message on standard error; other fields such as ram_mb
  // survive.
  EXPECT_EQ(loaded.ram_mb, 4096u);
}

TEST_F(Settings, MissingAndUnreadableFilesGiveDefaultsSilently) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_settings(), LauncherSettings{});
  // Text that is not UTF-8 is rejected and copied to ".bad", yet unlike a parse error it prints
  // nothing.
  write_file(path, "{\"ram_mb\": \xFF}");  // not UTF-8
  EXPECT_EQ(load_settings(), LauncherSettings{});
  EXPECT_EQ(read_file(path.string() + ".bad"), "{\"ram_mb\": \xFF}");
  std::filesystem::remove(path);
  // A folder where the file should be cannot be read as a file, and loading again gives defaults
  // silently.
  std::filesystem::create_directories(path);  // a folder in the file's place
  EXPECT_EQ(load_settings(), LauncherSettings{});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Settings, FileWhereDataFolderShouldBeFailsTheSave) {
  // A plain file where the "Kelvoran" folder should be makes folder creation fail, so nothing is
  // written.
  write_file(home.local() / "Kelvoran", "not a folder");
  LauncherSettings s;
  auto r = save_settings(s);
  ASSERT_FALSE(r);
  const auto text = settings_save_error_text(r.error());
  EXPECT_TRUE(text.starts_with("Не удалось сохранить настройки: не удалось создать папку")) << text;
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Settings, RejectedFileReplacedByDefaultsPlusChanges) {
  write_file(path, R"({"ram_mb": "lots"})");
  ::testing::internal::CaptureStderr();
  auto s = load_settings();
  ::testing::internal::GetCapturedStderr();
  s.fullscreen = true;
  // The rejected file is overwritten by defaults plus the change, while its ".bad" copy stays.
  ASSERT_TRUE(save_settings(s));
  EXPECT_EQ(load_settings(), s);
  EXPECT_EQ(read_file(path.string() + ".bad"), R"({"ram_mb": "lots"})");
}

#ifndef _WIN32  // ends a forked copy of the process mid-save
TEST_F(Settings, SaveInterruptedAfterTemporaryFileLeavesOldFile) {
  LauncherSettings old;
  old.ram_mb = 1234;
  ASSERT_TRUE(save_settings(old));
  const auto before = read_file(path);

  // The save runs in a forked copy so its hook can end that copy with _exit mid-save without
  // touching the test process.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The hook runs after the ".tmp" file is written and before it replaces settings.json; _exit
    // skips destructors and buffer flushing.
    detail::settings_after_temp_written = [](const std::filesystem::path&) { ::_exit(0); };
    LauncherSettings changed;
    changed.ram_mb = 9999;
    (void)save_settings(changed);
    ::_exit(1);  // the hook never returned: not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(read_file(path), before);
  // The stale ".tmp" left by the interrupted save is ignored by load and overwritten by the next
  // save.
  EXPECT_TRUE(std::filesystem::exists(path.string() + ".tmp"));
  EXPECT_EQ(load_settings().ram_mb, 1234u);
  LauncherSettings next;
  next.ram_mb = 777;
  ASSERT_TRUE(save_settings(next));
  EXPECT_EQ(load_settings().ram_mb, 777u);
}

// Windows always resolves the user's folders.
TEST_F(Settings, CurrentFolderWhenDataFolderUnresolved) {
  // With all three variables unset no data folder resolves, so settings.json goes into the current
  // folder.
  TempHome::unset("HOME");
  TempHome::unset("XDG_DATA_HOME");
  TempHome::unset("XDG_CONFIG_HOME");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::create_directories(home.root() / "cwd");
  std::filesystem::current_path(home.root() / "cwd");
  LauncherSettings s;
  s.game_width = 1024;
  auto r = save_settings(s);
  // The current folder is restored before the assertion, because a failing ASSERT returns early
  // and would leave the process inside the temporary home.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(std::filesystem::exists(home.root() / "cwd" / "settings.json"));
}
#endif

}  // namespace
}  // namespace kelvoran
