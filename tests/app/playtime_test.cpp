// Play-time accounting on the settings record with an injected wall clock.
#include "core/playtime.hpp"

#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace kelvoran;

namespace {

// DAY is the SECONDS_PER_DAY count, so every day boundary below is a multiple of it.
constexpr std::int64_t DAY = SECONDS_PER_DAY;
constexpr std::int64_t TODAY = 20428;  // a UTC day number
// MIDNIGHT is the first second of day TODAY, so MIDNIGHT + 300 lies 300 s into today and MIDNIGHT
// - 1 is the last second of yesterday.
constexpr std::int64_t MIDNIGHT = TODAY * DAY;
// MAX serves both as the largest possible credit and as a total already at the ceiling.
constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// day_number must round toward minus infinity. Plain integer division would put -1 s in day 0 and
// -DAY - 1 in day -1, but the expected values are days -1 and -2.
TEST(Playtime, DayNumbersFollowUtcMidnightAlsoBefore1970) {
  EXPECT_EQ(day_number(MIDNIGHT), TODAY);
  EXPECT_EQ(day_number(MIDNIGHT - 1), TODAY - 1);
  EXPECT_EQ(day_number(0), 0);
  EXPECT_EQ(day_number(-1), -1);
  EXPECT_EQ(day_number(-DAY), -1);
  EXPECT_EQ(day_number(-DAY - 1), -2);
}

TEST(Playtime, CreditWithoutAccountTouchesOnlyThePack) {
  LauncherSettings s;
  // With no account (nullopt), only the per-pack total grows. No launch time is set and no account
  // record is created.
  credit_playtime_at(s, "Surv10", 42, std::nullopt, MIDNIGHT + 100);
  EXPECT_EQ(s.profile_stats.at("Surv10").total_playtime_secs, 42u);
  EXPECT_FALSE(s.profile_stats.at("Surv10").last_launch_time.has_value());
  EXPECT_TRUE(s.account_profile_stats.empty());
}

TEST(Playtime, FirstCreditOfAnAccountCreatesBothLevels) {
  LauncherSettings s;
  credit_playtime_at(s, "TEST", 30, std::string("uuid-1"), MIDNIGHT + 100);
  const auto& rec = s.account_profile_stats.at("uuid-1").at("TEST");
  EXPECT_EQ(rec.total.total_playtime_secs, 30u);
  // The whole 30 s falls in TODAY because it ends 100 s after midnight.
  EXPECT_EQ(rec.playtime_by_day, (std::map<std::int64_t, std::uint64_t>{{TODAY, 30}}));
  EXPECT_EQ(s.profile_stats.at("TEST").total_playtime_secs, 30u);
}

// Each case credits secs ending at now, and the seconds are spread backward over UTC days. For
// example, 600 s at MIDNIGHT + 300 covers [MIDNIGHT - 300, MIDNIGHT + 300), which is 300 s
// yesterday and 300 s today.
TEST(Playtime, SplitAtUtcMidnightAndOnlyTheLastFourteenDays) {
  struct Case {
    const char* what;
    std::int64_t now;
    std::uint64_t secs;
    std::map<std::int64_t, std::uint64_t> days;
  } cases[] = {
      {"600 s credited at 00:05 UTC", MIDNIGHT + 300, 600, {{TODAY - 1, 300}, {TODAY, 300}}},
      {"ending exactly at midnight", MIDNIGHT, 60, {{TODAY - 1, 60}}},
      {"starting exactly at midnight", MIDNIGHT + 60, 60, {{TODAY, 60}}},
      {"over two midnights", MIDNIGHT + 10, 2 * DAY + 20,
       {{TODAY - 3, 10}, {TODAY - 2, DAY}, {TODAY - 1, DAY}, {TODAY, 10}}},
      {"twenty days: only today and the 13 before", MIDNIGHT + 5, 20 * DAY,
       [] {
         std::map<std::int64_t, std::uint64_t> m;
         // This fills 13 full days, TODAY - 13 through TODAY - 1, with today as the fourteenth.
         // The earlier six of the twenty days are dropped from the map.
         for (std::int64_t d = TODAY - 13; d < TODAY; ++d) m[d] = DAY;
         m[TODAY] = 5;
         return m;
       }()},
      {"the largest credit", MIDNIGHT + 7, MAX,
       [] {
         std::map<std::int64_t, std::uint64_t> m;
         for (std::int64_t d = TODAY - 13; d < TODAY; ++d) m[d] = DAY;
         m[TODAY] = 7;
         return m;
       }()},
      {"zero seconds adds no day", MIDNIGHT + 7, 0, {}},
  };
  for (const auto& c : cases) {
    LauncherSettings s;
    credit_playtime_at(s, "Surv10", c.secs, std::string("u"), c.now);
    const auto& rec = s.account_profile_stats.at("u").at("Surv10");
    EXPECT_EQ(rec.playtime_by_day, c.days) << c.what;
    // Both totals get the full secs, even where the per-day map was trimmed to fourteen days.
    EXPECT_EQ(rec.total.total_playtime_secs, c.secs) << c.what;
    EXPECT_EQ(s.profile_stats.at("Surv10").total_playtime_secs, c.secs) << c.what;
  }
}

// Any credit, even one of 0 s, prunes days before TODAY - 13: TODAY - 40 and TODAY - 14 go, while
// TODAY - 13 stays.
TEST(Playtime, OldDaysLeaveWithTheNextCreditEvenOfZeroSeconds) {
  LauncherSettings s;
  auto& rec = stats_entry(s, "u", "Surv10");
  rec.playtime_by_day = {{TODAY - 40, 5}, {TODAY - 14, 6}, {TODAY - 13, 7}, {TODAY, 8}};
  credit_playtime_at(s, "Surv10", 0, std::string("u"), MIDNIGHT + 1);
  EXPECT_EQ(rec.playtime_by_day, (std::map<std::int64_t, std::uint64_t>{{TODAY - 13, 7}, {TODAY, 8}}));
  EXPECT_EQ(rec.total.total_playtime_secs, 0u);
}

// Each sum adds 10 but is capped at MAX. For example, MAX - 3 + 10 ends at MAX instead of wrapping
// to 6.
TEST(Playtime, SumsSaturateInsteadOfWrapping) {
  LauncherSettings s;
  s.profile_stats["Surv10"].total_playtime_secs = MAX - 1;
  auto& rec = stats_entry(s, "u", "Surv10");
  rec.total.total_playtime_secs = MAX;
  rec.playtime_by_day[TODAY] = MAX - 3;
  credit_playtime_at(s, "Surv10", 10, std::string("u"), MIDNIGHT + 100);
  EXPECT_EQ(s.profile_stats.at("Surv10").total_playtime_secs, MAX);
  EXPECT_EQ(rec.total.total_playtime_secs, MAX);
  EXPECT_EQ(rec.playtime_by_day.at(TODAY), MAX);
}

TEST(Playtime, AClockBeforeTheEpochStillCreditsSanely) {
  LauncherSettings s;
  // At -50 s, the 100 s span [-150, -50) lies wholly in day -1.
  credit_playtime_at(s, "Surv10", 100, std::string("u"), -50);
  const auto& days = s.account_profile_stats.at("u").at("Surv10").playtime_by_day;
  EXPECT_EQ(days, (std::map<std::int64_t, std::uint64_t>{{-1, 100}}));
  LauncherSettings t;
  // A MAX credit at a hugely negative clock still gives exactly fourteen days, so the backward day
  // walk neither overflows nor runs on.
  credit_playtime_at(t, "Surv10", MAX, std::string("u"), std::numeric_limits<std::int64_t>::min() / 2);
  EXPECT_EQ(t.account_profile_stats.at("u").at("Surv10").playtime_by_day.size(), 14u);
}

TEST(Playtime, AddPlaytimeSavesTheSettings) {
  kelvoran::test::TempHome home;
  LauncherSettings s;
  // add_playtime uses the real clock and saves; load_settings then reads the file back inside the
  // temporary home.
  ASSERT_TRUE(add_playtime(s, "CreatePelk", 12, std::string("u")).has_value());
  auto back = load_settings();
  EXPECT_EQ(back.profile_stats.at("CreatePelk").total_playtime_secs, 12u);
  EXPECT_EQ(back.account_profile_stats.at("u").at("CreatePelk").total.total_playtime_secs, 12u);
}
