// Take-over of the older launcher's account and of the last "Surv10" launch.
#include "launcher/migration.hpp"

#include "core/project_dirs.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace kelvoran;
namespace fs = std::filesystem;

namespace {

// Tests how the launcher takes over what an older launcher left behind. read_legacy_account finds
// the first account record among arbitrary bytes of a data file. migrate_legacy_session puts that
// account into settings only when no user is saved and the user has not signed out.
// migrate_surv10_last_launch turns the modification time of the Surv10 log into a last-launch
// statistic unless the pack already has statistics. account_in truncates and rewrites the same
// file for each case, so each read sees only that case's bytes.
std::optional<SavedUser> account_in(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  return read_legacy_account(file);
}

using namespace std::string_literals;

// Embedded NULs: the length comes from the literal itself.
const std::string GARBAGE = "\x00\x01SQLite format 3\x00\xff\xfe{\"Other\":1}\n"s;

}  // namespace

// The cases fix a strict record shape: it starts exactly with {"Name": and no space, no key
// appears twice, the name is a non-blank string, and the token is not null. The first '}' ends the
// record, so a brace inside a value leaves it unreadable. A missing Uuid becomes empty and a
// missing TextureUrl nullopt.
TEST(LegacyAccount, RecordsAmongOtherBytes) {
  test::TempDir dir;
  const fs::path db = dir.path() / "data.db";
  const SavedUser full{"Steve", "u-1", "tok-1", "https://skins.example/s.png"};
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<SavedUser> account;
  } cases[] = {
      {"garbage around, token before uuid",
       GARBAGE + R"({"Name":"Steve","AccessToken":"tok-1","Uuid":"u-1","TextureUrl":"https://skins.example/s.png"})" +
           GARBAGE,
       full},
      {"two records: the first counts",
       R"(xx{"Name":"Alex","AccessToken":"a","Uuid":"u-a"}yy{"Name":"Steve","AccessToken":"b"})",
       SavedUser{"Alex", "u-a", "a", std::nullopt}},
      {"no uuid: empty", R"({"Name":"Alex","AccessToken":"a","Extra":5})", SavedUser{"Alex", "", "a", std::nullopt}},
      {"values kept untrimmed", R"({"Name":" Alex ","AccessToken":"a "})", SavedUser{" Alex ", "", "a ", std::nullopt}},
      {"a brace inside a field cuts the record", R"({"Name":"Steve","AccessToken":"t","TextureUrl":"a}b"})",
       std::nullopt},
      {"null token", R"({"Name":"Steve","AccessToken":null})", std::nullopt},
      {"name of spaces", "{\"Name\":\" \\u3000\\t\",\"AccessToken\":\"t\"}", std::nullopt},
      {"first key not Name", R"({"Uuid":"u","Name":"Steve","AccessToken":"t"})", std::nullopt},
      {"white space after the brace", R"({ "Name":"Steve","AccessToken":"t"})", std::nullopt},
      {"key twice", R"({"Name":"Steve","AccessToken":"t","AccessToken":"u"})", std::nullopt},
      {"name not a text", R"({"Name":5,"AccessToken":"t"})", std::nullopt},
      {"no closing brace", R"({"Name":"Steve","AccessToken":"t")", std::nullopt},
      {"8 bytes", R"({"Name":)", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(account_in(db, c.bytes), c.account) << c.name;
  // A missing file and a folder both yield nullopt rather than an error.
  EXPECT_EQ(read_legacy_account(dir.path() / "missing.db"), std::nullopt);
  EXPECT_EQ(read_legacy_account(dir.path()), std::nullopt);  // a folder
}

TEST(LegacyAccount, RecordAcrossReadBoundariesAndAtTheEndOfAHundredMegabytes) {
  test::TempDir dir;
  const fs::path db = dir.path() / "data.db";
  const std::string record = R"({"Name":"Steve","AccessToken":"tok"})";
  // With a 38-byte record, the first two splits put it across the 65536-byte mark and the third
  // starts it exactly there.
  for (std::size_t split : {65536u - 3u, 65536u - 20u, 65536u}) {
    std::string bytes(split, 'x');
    bytes += record;
    auto account = account_in(db, bytes);
    ASSERT_TRUE(account) << split;
    EXPECT_EQ(account->access_token, "tok");
  }
  {
    std::ofstream out(db, std::ios::binary | std::ios::trunc);
    // 100 << 20 is 104,857,600 zero bytes ahead of the record, so the record is found only if the
    // scan reads to the end.
    out.seekp(100 << 20);  // a sparse hole of zeros
    out << record;
  }
  auto account = read_legacy_account(db);
  ASSERT_TRUE(account);
  EXPECT_EQ(account->name, "Steve");
}

TEST(LegacyAccount, MigratedOnceAndSavedUnlessSignedOut) {
  test::TempHome home;
  const fs::path db = home.roaming() / "Kelvoran" / "data.db";
  fs::create_directories(db.parent_path());
  std::ofstream(db, std::ios::binary) << GARBAGE << R"({"Name":"Steve","Uuid":"u","AccessToken":"t"})";

  LauncherSettings signed_out;
  signed_out.signed_out = true;
  // Signing out wins: the record in the file is not taken.
  migrate_legacy_session(signed_out);
  EXPECT_EQ(signed_out.saved_user, std::nullopt);

  LauncherSettings remembered;
  remembered.saved_user = SavedUser{"Alex", "a", "ta", std::nullopt};
  // A user already saved is kept and not replaced by the older launcher's account.
  migrate_legacy_session(remembered);
  EXPECT_EQ(remembered.saved_user->name, "Alex");

  LauncherSettings fresh;
  migrate_legacy_session(fresh);
  ASSERT_TRUE(fresh.saved_user);
  EXPECT_EQ(*fresh.saved_user, (SavedUser{"Steve", "u", "t", std::nullopt}));
  // The migrated account is also saved, so a fresh load_settings returns its token.
  auto saved = load_settings();
  ASSERT_TRUE(saved.saved_user);
  EXPECT_EQ(saved.saved_user->access_token, "t");

#ifndef _WIN32  // Windows always resolves the user's folders
  // Without a known profile folder there is no older launcher to look at.
  test::TempHome::unset("HOME");
  LauncherSettings homeless;
  // With HOME unset there is no profile folder, so nothing is migrated.
  migrate_legacy_session(homeless);
  EXPECT_EQ(homeless.saved_user, std::nullopt);
#endif
}

TEST(Surv10LastLaunch, FromTheLogTimeUnlessThePackHasStatistics) {
  test::TempHome home;
  const fs::path log = default_game_data_root() / "game data" / "Surv10" / "authlib-injector.log";

  LauncherSettings none;
  migrate_surv10_last_launch(none);
  // With no log file, no statistics are made.
  EXPECT_TRUE(none.profile_stats.empty());  // no log file

  fs::create_directories(log.parent_path());
  std::ofstream(log) << "log";
  // 1700000000 s plus 750 ms; the stored last launch is 1700000000, whole seconds only, with a
  // playtime of 0.
  const auto when = std::chrono::sys_seconds{std::chrono::seconds{1700000000}} + std::chrono::milliseconds{750};
  test::set_modified(log, std::chrono::file_clock::from_sys(when));

  LauncherSettings fresh;
  // The log is read under default_game_data_root, whatever custom_game_dir says.
  fresh.custom_game_dir = (home.root() / "elsewhere").string();  // not consulted
  migrate_surv10_last_launch(fresh);
  ASSERT_TRUE(fresh.profile_stats.contains("Surv10"));
  EXPECT_EQ(fresh.profile_stats["Surv10"].last_launch_time, 1700000000);  // fraction dropped
  EXPECT_EQ(fresh.profile_stats["Surv10"].total_playtime_secs, 0u);

  LauncherSettings played;
  played.profile_stats["Surv10"] = ProfileGameStats{3600, 42};
  // Existing statistics, 3600 and 42, are left exactly as they are.
  migrate_surv10_last_launch(played);
  EXPECT_EQ(played.profile_stats["Surv10"], (ProfileGameStats{3600, 42}));

  // A modification time 10 s before the epoch adds no statistic.
  test::set_modified(log, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{-10}}));
  LauncherSettings old;
  migrate_surv10_last_launch(old);
  EXPECT_TRUE(old.profile_stats.empty());
}
