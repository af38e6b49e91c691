// The account card and the account page headless: the activity rows from the
// per-account play-time records, their order and window of 14 days, the card
// in its three states, sign-out and leaving the preview mode, found and
// clicked through the widget log.
#include "app/account_page.hpp"
#include "app/main_window.hpp"
#include "core/playtime.hpp"
#include "core/settings.hpp"
#include "headless_ui.hpp"
#include "main_window_driver.hpp"
#include "launcher/launcher_app.hpp"
#include "recording_window.hpp"
#include "support/fake_toolkit.hpp"
#include "support/pack_item.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace kelvoran::ui {
namespace {

using testing::HeadlessUi;
using testing::RecordingWindow;

// Seconds in one day; the day keys of playtime_by_day are unix seconds divided by this.
constexpr std::int64_t DAY = 86400;
constexpr std::int64_t TODAY = 20000;              // a UTC day number
// 20000 * 86400 + 43200 = 1728043200, so NOON / DAY gives back TODAY; the fixture's wall clock
// always returns this value.
constexpr std::int64_t NOON = TODAY * DAY + DAY / 2;  // the wall clock of the tests
// The largest sum, used to check that totals clamp at the top instead of wrapping round to small
// values.
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

using kelvoran::test::pack;

// Builds one pack's statistics: the lifetime total, the optional last launch, and the seconds
// played per UTC day number (none by default).
AccountPackStats stats(std::uint64_t total, std::optional<std::int64_t> last_launch,
                       std::map<std::int64_t, std::uint64_t> days = {}) {
  AccountPackStats s;
  s.total.total_playtime_secs = total;
  s.total.last_launch_time = last_launch;
  s.playtime_by_day = std::move(days);
  return s;
}

// activity_rows gets the day number TODAY directly, so no clock is involved here; the recent
// window covers TODAY-13 through TODAY.
TEST(ActivityRows, OneEntryOfTheAccount) {
  struct Case {
    const char* what;
    AccountPackStats stats;
    bool live;
    std::uint64_t live_seconds;
    // total comes from total_playtime_secs, never from adding up the days: in the second case it
    // stays 1000 while recent is 10 + 100 = 110, without the 1 of TODAY-14 or the 1000 of
    // tomorrow.
    std::uint64_t total, recent;
  } cases[] = {
      {"no play at all", stats(0, std::nullopt), false, 0, 0, 0},
      {"today and 13 days back count, 14 back and tomorrow do not",
       stats(1000, NOON, {{TODAY - 14, 1}, {TODAY - 13, 10}, {TODAY, 100}, {TODAY + 1, 1000}}), false, 0, 1000, 110},
      {"a live session adds to both", stats(50, NOON, {{TODAY, 20}}), true, 7, 57, 27},
      {"live seconds of a session that is not live are ignored", stats(50, NOON, {{TODAY, 20}}), false, 7, 50, 20},
      {"sums saturate", stats(U64_MAX - 1, NOON, {{TODAY - 1, U64_MAX}, {TODAY, 5}}), true, 9, U64_MAX, U64_MAX},
  };
  // Live seconds count only when live is set: 50 + 7 = 57 and 20 + 7 = 27; in the last case
  // U64_MAX - 1 + 9 clamps to U64_MAX.
  for (const Case& c : cases) {
    const ActivityRow row = activity_rows("pack", c.stats, TODAY, c.live, c.live_seconds);
    EXPECT_EQ(row.total, c.total) << c.what;
    EXPECT_EQ(row.recent, c.recent) << c.what;
    EXPECT_EQ(row.live, c.live) << c.what;
    // The last launch is passed through unchanged, including when it is absent.
    EXPECT_EQ(row.last_launch, c.stats.total.last_launch_time) << c.what;
  }
}

// Headless, logic-only UI over a launcher with no packs and preview off; the wall clock is pinned
// to NOON and the monotonic clock reads mono_, which tests move forward.
class AccountPageTest : public ::testing::Test {
 protected:
  // TZ is set to UTC so the dates formatted in StatusTexts do not depend on the host's zone.
  AccountPageTest() : ui_(testing::logic_only()), app_(tk_, {"launcher"}) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // With no packs, rows are titled by their pack id until a test adds packs.
    app_.packs.clear();
    app_.preview_mode = false;
    app_.clock.unix_seconds = [] { return NOON; };
    // The lambda reads mono_ on every call, so advancing mono_ lengthens a running session without
    // touching the app.
    app_.clock.monotonic = [this] { return mono_; };
    app_.page = Page::Account;
  }

  // The uuid is the key into account_profile_stats, so sign_in and account_stats must use the same
  // one.
  void sign_in(std::string name = "Steve", std::string uuid = "uuid-1") {
    app_.settings.saved_user = SavedUser{std::move(name), std::move(uuid), "token", std::nullopt};
  }
  std::map<std::string, AccountPackStats>& account_stats(const std::string& uuid = "uuid-1") {
    // operator[] creates an empty map for a uuid not seen yet.
    return app_.settings.account_profile_stats[uuid];
  }
  std::vector<std::string> row_ids() {
    std::vector<std::string> ids;
    // Rows are computed at NOON and at the current mono_.
    for (const ActivityRow& r : account_activity(app_, NOON, mono_).rows) ids.push_back(r.pack_id);
    return ids;
  }

  std::function<void()> drawer() { return driver_.drawer(); }
  void frame() { driver_.frame(); }
  bool click(std::string_view label) { return driver_.click(label); }
  bool drawn(std::string_view label) { return driver_.drawn(label); }
  // The labels drawn in this frame, in drawing order, among `wanted`.
  std::vector<std::string> drawn_in_order(const std::vector<std::string>& wanted) {
    // A new frame is drawn first, so the widget log reflects the state as it is now and not an
    // earlier frame.
    frame();
    std::vector<std::string> out;
    for (const WidgetLogEntry& w : ui_.widget_log())
      if (std::find(wanted.begin(), wanted.end(), w.label) != wanted.end()) out.push_back(w.label);
    return out;
  }

  // Declared before every other member, so it is constructed before app_ and destroyed after it.
  test::TempHome home_;
  test::FakeToolkit tk_{testing::imgui_pointer_down};
  HeadlessUi ui_;
  LauncherApp app_;
  // Starting 1000 hours in leaves room for marks set back from mono_, such as the 42.9 s one
  // below.
  Clock::time_point mono_ = Clock::time_point(std::chrono::hours(1000));
  RecordingWindow window_;
  test::RecordingShellOpener shell_;
  FrameServices services_{window_, shell_};
  // Declared last because it holds ui_, app_ and services_, which have to be constructed before
  // it.
  testing::MainWindowDriver driver_{ui_, app_, services_};
};

TEST_F(AccountPageTest, RowsKeptAndSortedLiveFirstThenNewestLaunch) {
  sign_in();
  auto& s = account_stats();
  // Day TODAY-20 is outside the window, so "old" adds 7200 to the total but gets no row.
  s["old"] = stats(7200, NOON - 20 * DAY, {{TODAY - 20, 7200}});  // counted in the total, no row
  s["launched"] = stats(0, NOON - 10 * DAY);                      // a row with its date only
  // This is the first second of day TODAY-14, earlier than NOON - 14 * DAY, and it still gets a
  // row.
  s["edge"] = stats(0, TODAY * DAY - 14 * DAY);                   // launched at the window's first instant
  s["b-nodate"] = stats(60, std::nullopt, {{TODAY - 2, 60}});
  s["a-nodate"] = stats(60, std::nullopt, {{TODAY - 2, 60}});
  s["fresh"] = stats(30, NOON - 100, {{TODAY, 30}});
  s["running"] = stats(10, NOON - 5 * DAY, {{TODAY - 5, 10}});
  account_stats("someone-else")["foreign"] = stats(99999, NOON);

  app_.game_running = true;
  app_.play_session = PlaySession{"running", "uuid-1"};
  // 42.9 s uncredited counts as 42 whole seconds, so the running row totals 10 + 42 = 52.
  app_.playtime_mark = mono_ - std::chrono::milliseconds(42'900);  // 42 whole seconds not yet credited

  const AccountActivity a = account_activity(app_, NOON, mono_);
  // The live row comes first, then rows by newest launch (fresh, launched, edge), then undated
  // rows by id; the other account's "foreign" is left out.
  EXPECT_EQ(row_ids(), (std::vector<std::string>{"running", "fresh", "launched", "edge", "a-nodate", "b-nodate"}));
  // 7462 in all: "old" counts, "launched" and "edge" add 0, and the 99999 of the other account is
  // not included.
  EXPECT_EQ(a.total_sum, 7200u + 60 + 60 + 30 + 10 + 42);
  EXPECT_EQ(a.recent_sum, 60u + 60 + 30 + 10 + 42);
  EXPECT_TRUE(a.rows[0].live);
  EXPECT_EQ(a.rows[0].total, 52u);

  // The running row's times grow while the game runs; a game of another account is not live here.
  mono_ += std::chrono::seconds(60);
  // 42.9 + 60 = 102.9 s gives 102 whole seconds, so 10 + 102 = 112.
  EXPECT_EQ(account_activity(app_, NOON, mono_).rows[0].total, 112u);
  app_.play_session.account_uuid = "someone-else";
  // A session counts as live only when its account_uuid matches the signed-in user's uuid.
  EXPECT_FALSE(account_activity(app_, NOON, mono_).rows[0].live);
}

TEST_F(AccountPageTest, StatusTexts) {
  ActivityRow row;
  // A row with no last launch gets the "date unknown" text.
  EXPECT_EQ(activity_status_text(row), "Дата запуска неизвестна");
  row.last_launch = 1700000000;  // 14.11.2023 22:13 UTC
  EXPECT_EQ(activity_status_text(row), "Последний запуск 14.11.2023");
  // Both extremes of int64 fall back to the same "unknown" text rather than printing a date.
  row.last_launch = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(activity_status_text(row), "Дата запуска неизвестна");
  row.last_launch = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(activity_status_text(row), "Дата запуска неизвестна");
  row.live = true;
  // Live takes precedence over any launch date.
  EXPECT_EQ(activity_status_text(row), "В игре");
}

TEST_F(AccountPageTest, CardInItsThreeStates) {
  app_.page = Page::Library;
  struct Case {
    const char* what;
    bool preview, signed_in;
    const char *name, *label, *hint;
    Page after_click;
  } cases[] = {
      {"guest", false, false, "Гость", "ВОЙТИ В АККАУНТ", "Войти в аккаунт Kelvoran", Page::Login},
      {"signed in", false, true, "Steve", "ЛИЧНЫЙ КАБИНЕТ", "Открыть профиль в лаунчере", Page::Account},
      {"preview", true, true, "Quenby", "ТЕСТОВЫЙ АККАУНТ", "Открыть тестовый профиль", Page::Account},
  };
  // Each case clears the user and goes back to Library, so the previous case's click has no effect
  // on the next.
  for (const Case& c : cases) {
    app_.preview_mode = c.preview;
    app_.settings.saved_user.reset();
    // In preview the card shows the demonstration name even though Steve is signed in.
    if (c.signed_in) sign_in();
    app_.page = Page::Library;
    const AccountCardTexts t = account_card_texts(app_);
    EXPECT_EQ(t.name, c.name) << c.what;
    EXPECT_EQ(t.label, c.label) << c.what;
    EXPECT_EQ(t.hint, c.hint) << c.what;
    // The card is found and clicked by its hint text; the click moves the app to the page of that
    // state.
    ASSERT_TRUE(click(c.hint)) << c.what;
    EXPECT_EQ(app_.page, c.after_click) << c.what;
  }
}

TEST_F(AccountPageTest, SignedInWithoutStatisticsShowsZeroAndTheEmptyText) {
  sign_in();
  // drawn renders the frame; the find_widget calls after it search that same frame's log.
  EXPECT_TRUE(drawn("0 ч."));
  EXPECT_TRUE(ui_.find_widget("0 ч. за последние 14 дней"));
  EXPECT_TRUE(ui_.find_widget("За последние 14 дней запусков не было."));
  EXPECT_TRUE(ui_.find_widget("Выйти из аккаунта"));
  EXPECT_FALSE(ui_.find_widget("Выйти из тестового режима"));
}

TEST_F(AccountPageTest, RowsOnThePageTitledByTheirPackOrTheirId) {
  sign_in();
  app_.packs = {pack("survival", "Выживание")};
  account_stats()["survival"] = stats(3600, NOON - 3 * DAY, {{TODAY - 3, 3600}});
  account_stats()["gone"] = stats(120, NOON - DAY, {{TODAY - 1, 120}});
  // "gone" has no pack in app_.packs, so it is titled by its id, and it is listed first because
  // its launch (NOON - DAY) is newer.
  EXPECT_EQ(drawn_in_order({"Выживание", "gone"}), (std::vector<std::string>{"gone", "Выживание"}));
  // 3600 + 120 = 3720 s, shown as 1 h 2 min for both the total and the 14-day sum, since all of it
  // is inside the window.
  EXPECT_TRUE(ui_.find_widget("1 ч. 2 мин."));
  EXPECT_TRUE(ui_.find_widget("1 ч. 2 мин. за последние 14 дней"));
}

TEST_F(AccountPageTest, PreviewShowsDemonstrationRowsAndLeavesToTheRememberedAccount) {
  app_.preview_mode = true;
  sign_in("Alex");
  // The 999999 s must not show up anywhere: preview rows are built from app_.packs in their order.
  account_stats()["a"] = stats(999999, NOON);  // the real account's numbers are not shown in preview
  app_.packs = {pack("a", "Первая"), pack("b", "Вторая")};
  const AccountActivity a = account_activity(app_, NOON, mono_);
  ASSERT_EQ(a.rows.size(), 2u);
  EXPECT_EQ(a.rows[0].pack_id, "a");
  EXPECT_EQ(a.rows[0].last_launch, NOON);
  // 259200 s is three days before NOON.
  EXPECT_EQ(a.rows[1].last_launch, NOON - 259200);
  // 77760 s in all, which is 21.6 h, shown as 21 h 36 min.
  EXPECT_EQ(a.total_sum, 48960u + 28800);
  EXPECT_EQ(drawn_in_order({"Первая", "Вторая"}), (std::vector<std::string>{"Первая", "Вторая"}));
  EXPECT_TRUE(ui_.find_widget("21 ч. 36 мин."));

  // With no packs, preview has no rows and shows the empty text.
  app_.packs.clear();
  EXPECT_TRUE(drawn("За последние 14 дней запусков не было."));

  // Leaving preview returns to Library, and the saved user Alex becomes the card's account.
  ASSERT_TRUE(click("Выйти из тестового режима"));
  EXPECT_FALSE(app_.preview_mode);
  EXPECT_EQ(app_.page, Page::Library);
  EXPECT_TRUE(drawn("Открыть профиль в лаунчере"));  // the card now shows Alex
  EXPECT_EQ(account_card_texts(app_).name, "Alex");
}

TEST_F(AccountPageTest, SignOutForgetsTheAccountAndEmptiesTheSignInForm) {
  sign_in();
  account_stats()["a"] = stats(60, NOON, {{TODAY, 60}});
  app_.login_input = "steve";
  app_.password_input = "secret";
  app_.two_factor_code = "123";
  app_.two_factor_pending = true;
  app_.last_error = "Ошибка";
  // A loaded head texture and a pending head image, both of which sign-out has to drop.
  app_.skin_head_texture = tk_.load_texture("head", RgbaImage{1, 1, {1, 2, 3, 4}}, TextureFilter::Nearest);
  app_.pending_skin_head = RgbaImage{1, 1, {1, 2, 3, 4}};
  app_.game_running = true;
  app_.play_session = PlaySession{"a", "uuid-1"};

  ASSERT_TRUE(click("Выйти из аккаунта"));
  EXPECT_EQ(app_.page, Page::Login);
  EXPECT_FALSE(app_.settings.saved_user);
  EXPECT_TRUE(app_.settings.signed_out);
  // Reading the settings back shows that the sign-out was saved, not only applied in memory.
  const LauncherSettings saved = load_settings();
  EXPECT_FALSE(saved.saved_user);
  EXPECT_TRUE(saved.signed_out);
  EXPECT_TRUE(app_.login_input.empty());
  EXPECT_TRUE(app_.password_input.empty());
  EXPECT_TRUE(app_.two_factor_code.empty());
  EXPECT_FALSE(app_.two_factor_pending);
  EXPECT_FALSE(app_.last_error);
  EXPECT_FALSE(app_.skin_head_texture);
  EXPECT_FALSE(app_.pending_skin_head);
  // What belongs to the launcher, not the account, stays.
  EXPECT_TRUE(app_.game_running);
  EXPECT_EQ(app_.play_session.account_uuid, "uuid-1");
  // Play time recorded for the account survives its sign-out.
  EXPECT_EQ(saved.account_profile_stats.at("uuid-1").at("a").total.total_playtime_secs, 60u);

  // The card is the guest's from the next frame on.
  app_.page = Page::Library;
  // Drawn on the same frame that switches to Library, with no further steps needed.
  EXPECT_TRUE(drawn("Войти в аккаунт Kelvoran"));
}

TEST_F(AccountPageTest, EditProfileOpensTheEditorWithoutTheOldMessage) {
  sign_in();
  app_.skin_message = std::pair{std::string("Скин получен с сайта Kelvoran."), false};
  ASSERT_TRUE(click("Редактировать профиль"));
  EXPECT_EQ(app_.page, Page::ProfileEditor);
  // Opening the editor drops the skin message left over from before.
  EXPECT_FALSE(app_.skin_message);
}

}  // namespace
}  // namespace kelvoran::ui
