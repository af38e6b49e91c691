// The application object driven headless: construction, the dispatcher and
// the frame logic around the drawing, with a fake toolkit.
#include "launcher/launcher_app.hpp"

#include "net/net_config.hpp"
#include "launcher/starters.hpp"
#include "app_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/test_server.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kelvoran;
namespace fs = std::filesystem;

namespace {

using kelvoran::test::FakeToolkit;

// Every test gets its own empty launcher folders.
class LauncherAppTest : public testing::Test {
 protected:
  // Declared before tk, so the temporary home is in place first and is removed last.
  kelvoran::test::TempHome home_;
  kelvoran::test::FakeToolkit tk;
};

// Opaque white RGBA image: w*h*4 bytes, all 255.
RgbaImage image(std::uint32_t w, std::uint32_t h) { return RgbaImage{w, h, std::vector<std::uint8_t>(w * h * 4, 255)}; }

}  // namespace

TEST_F(LauncherAppTest, FreshStartShowsSignInAndFirstFrameRunsTimersAtOnce) {
  LauncherApp app(tk, {"/opt/kelvoran-launcher"});
  EXPECT_EQ(app.page, Page::Login);
  EXPECT_FALSE(app.preview_mode);
  EXPECT_EQ(app.chat_channel_id, "chan-general");
  EXPECT_EQ(app.selected_pack_index, 0u);

  // Taken after construction, so the checks show that both marks lie more than their periods
  // before now; that is what makes the first frame run both timers.
  auto before = Clock::now();
  EXPECT_TRUE(elapsed_more_than(app.last_status_refresh, before, SERVER_STATUS_REFRESH_SECS));
  EXPECT_TRUE(elapsed_more_than(app.last_process_check, before, GAME_CHECK_SECS));
  app.begin_frame(tk);
  EXPECT_GE(app.last_status_refresh, before);
  EXPECT_GE(app.last_process_check, before);
  // The first frame must ask the toolkit for a repaint within 200 ms.
  ASSERT_TRUE(tk.repaint_after);
  EXPECT_LE(*tk.repaint_after, std::chrono::milliseconds(200));
}

// An argument counts only when it equals the switch exactly; letter case, a value suffix or a
// single dash all fail, and the first argument is checked too.
TEST(PreviewSwitch, OnlyTheExactArgumentCounts) {
  struct Case {
    std::vector<std::string> args;
    bool preview;
  } cases[] = {
      {{"launcher", "--preview-account"}, true},
      {{"--preview-account"}, true},  // the program path is compared too
      {{"launcher", "--Preview-Account"}, false},
      {{"launcher", "--preview-account=1"}, false},
      {{"launcher", "-preview-account"}, false},
      {{"launcher"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_preview_switch(c.args), c.preview) << c.args.back();
}

TEST_F(LauncherAppTest, PreviewSwitchOpensTheLibrary) {
  LauncherApp app(tk, {"launcher", "--preview-account"});
  EXPECT_TRUE(app.preview_mode);
  EXPECT_EQ(app.page, Page::Library);
}

// clock_minus never goes below the time point's origin: 3 s minus 60 s gives back the 3 s point
// unchanged. elapsed_more_than is false when the mark lies after now, and true only when strictly
// more than the period has passed, so 6 s is false and 6 s plus 1 ns is true.
TEST_F(LauncherAppTest, ClockTooYoungForTheMarksStartsFromNow) {
  Clock::time_point early{std::chrono::seconds(3)};
  EXPECT_EQ(clock_minus(early, std::chrono::seconds(60)), early);
  EXPECT_EQ(clock_minus(early, std::chrono::seconds(2)), early - std::chrono::seconds(2));
  EXPECT_FALSE(elapsed_more_than(early + std::chrono::seconds(10), early, std::chrono::seconds(2)));
  EXPECT_FALSE(elapsed_more_than(early, early + std::chrono::seconds(6), std::chrono::seconds(6)));
  EXPECT_TRUE(elapsed_more_than(early, early + std::chrono::seconds(6) + std::chrono::nanoseconds(1),
                                std::chrono::seconds(6)));
}

TEST_F(LauncherAppTest, OneDrainAppliesEveryPendingEventInOrder) {
  LauncherApp app(tk, {"launcher"});
  // Pings 0 through APP_EVENT_CAPACITY-2 fill all but one slot; the progress event takes the last
  // one.
  for (std::uint64_t i = 0; i < APP_EVENT_CAPACITY - 1; ++i)
    ASSERT_TRUE(app.event_tx.try_send(AppEvent{event::ServerPing{i}}));
  SyncProgress p;
  p.status = "Загрузка файлов";
  p.files_total = 10;
  send_progress(app.event_tx, p);

  // One call drains the whole queue in order, so the last ping's value stays in ping_ms and the
  // progress is applied.
  app.process_events(tk);
  EXPECT_EQ(app.ping_ms, APP_EVENT_CAPACITY - 2);
  EXPECT_EQ(app.progress, p);
  EXPECT_FALSE(app.event_rx.try_recv().has_value());
}

// A pack background becomes texture "profile_bg_<pack>" with linear filtering, and a banner takes
// its file name. A second background for the same pack replaces the first and releases its
// texture.
TEST_F(LauncherAppTest, ImagesBecomeNamedTexturesAndReplacedOnesAreReleased) {
  LauncherApp app(tk, {"launcher"});
  app.event_tx.try_send(AppEvent{event::PackBackgroundLoaded{"Surv10", image(4, 2)}});
  app.event_tx.try_send(AppEvent{event::NewsBannerLoaded{"banner-1.png", image(2, 2)}});
  app.event_tx.try_send(AppEvent{event::PackBackgroundLoaded{"Surv10", image(8, 4)}});
  app.process_events(tk);

  ASSERT_EQ(tk.uploads.size(), 3u);
  EXPECT_EQ(tk.uploads[0].name, "profile_bg_Surv10");
  EXPECT_EQ(tk.uploads[0].filter, TextureFilter::Linear);
  EXPECT_EQ(tk.uploads[1].name, "banner-1.png");
  EXPECT_EQ(app.pack_backgrounds.at("Surv10").width(), 8u);
  EXPECT_EQ(tk.released, (std::vector<std::uint64_t>{1}));  // the first background
  EXPECT_EQ(app.news_banners.at("banner-1.png").name(), "banner-1.png");
}

// The pending head is uploaded on the first frame and then cleared, so the second frame uploads
// nothing; it uses nearest filtering.
TEST_F(LauncherAppTest, PendingHeadImageIsUploadedOnceWithNearestFiltering) {
  LauncherApp app(tk, {"launcher"});
  app.pending_skin_head = image(8, 8);
  app.begin_frame(tk);
  app.begin_frame(tk);
  ASSERT_EQ(tk.uploads.size(), 1u);
  EXPECT_EQ(tk.uploads[0].name, "skin_head_runtime");
  EXPECT_EQ(tk.uploads[0].filter, TextureFilter::Nearest);
  EXPECT_TRUE(app.skin_head_texture.has_value());
  EXPECT_FALSE(app.pending_skin_head.has_value());
}

// An error ends only the work that sent it; only a sign-in failure can ask for the code.
TEST_F(LauncherAppTest, AnErrorEndsOnlyItsOwnWorkAndTwoFactorMarkersCountForSignInFailures) {
  // Only SignIn errors that contain "2FA" or "2fa", or the code-from-app text shown, ask for the
  // code; the mixed-case "2Fa" does not. Such errors set two_factor_pending and leave last_error
  // empty.
  struct Case {
    ErrorSource source;
    const char* text;
    bool two_factor;
  } cases[] = {
      {ErrorSource::SignIn, "Требуется 2FA", true},
      {ErrorSource::SignIn, "need 2fa code", true},
      {ErrorSource::SignIn, "Введите КОД ИЗ ПРИЛОЖЕНИЯ", true},
      {ErrorSource::SignIn, "Ошибка 2Fa", false},
      {ErrorSource::Sync, "Требуется 2FA", false},  // e.g. a download failure mentioning it
      {ErrorSource::Update, "Ошибка обновления: 2FA", false},
  };
  for (const auto& c : cases) {
    LauncherApp app(tk, {"launcher"});
    // All three work flags start set, so each case shows which of them its error clears.
    app.signing_in = true;
    app.preparing_client = true;
    app.updating_launcher = true;
    app.event_tx.try_send(AppEvent{event::Error{c.text, c.source}});
    app.process_events(tk);
    EXPECT_EQ(app.signing_in, c.source != ErrorSource::SignIn) << c.text;
    EXPECT_EQ(app.preparing_client, c.source != ErrorSource::Sync) << c.text;
    EXPECT_TRUE(app.updating_launcher) << c.text;  // the update's own UpdateStatus ends it
    EXPECT_EQ(app.two_factor_pending, c.two_factor) << c.text;
    EXPECT_EQ(app.last_error.has_value(), !c.two_factor) << c.text;
  }
}

// An UpdateStatus with text keeps the update running and shows the text. The Error only records
// its message; the empty UpdateStatus that follows ends the update and removes the status line.
TEST_F(LauncherAppTest, FailedSelfUpdateFreesTheButtonAndShowsItsError) {
  LauncherApp app(tk, {"launcher"});
  app.updating_launcher = true;
  app.event_tx.try_send(AppEvent{event::UpdateStatus{"Загрузка обновления…"}});
  app.process_events(tk);
  EXPECT_TRUE(app.updating_launcher);
  EXPECT_EQ(app.update_status, "Загрузка обновления…");

  app.event_tx.try_send(AppEvent{event::Error{"Ошибка обновления: нет сети", ErrorSource::Update}});
  app.event_tx.try_send(AppEvent{event::UpdateStatus{"", false}});
  app.process_events(tk);
  EXPECT_FALSE(app.updating_launcher);
  EXPECT_FALSE(app.update_status.has_value());
  EXPECT_EQ(app.last_error, "Ошибка обновления: нет сети");
}

TEST_F(LauncherAppTest, UpdateButtonRunsOnceAndAFailedUpdateLetsThePlayerRetry) {
  // The update fails to download because every base refuses connections. The failure must end the
  // update and keep the offer, so the player can try again.
  start_runtime(4);
  NetConfig cfg = kelvoran::test::loopback_net_config();  // every base refuses connections
  set_net_config(cfg);
  LauncherApp app(tk, {"launcher"});
  start_launcher_update(app);  // no offer: nothing to install
  EXPECT_FALSE(app.updating_launcher);

  app.update_offer = PlatformBuildDto{"guid-1", "2027.1", std::nullopt, std::nullopt};
  start_launcher_update(app);
  EXPECT_TRUE(app.updating_launcher);
  start_launcher_update(app);  // pressed again while it runs: ignored

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Drains events until the update ends or 20 s pass; the extra drain afterwards picks up any
  // event that arrived with the last one.
  while (app.updating_launcher && std::chrono::steady_clock::now() < deadline) {
    app.process_events(tk);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  app.process_events(tk);
  EXPECT_FALSE(app.updating_launcher);
  EXPECT_FALSE(app.update_status.has_value());
  ASSERT_TRUE(app.last_error.has_value());
  EXPECT_TRUE(app.last_error->starts_with("Ошибка обновления: Ошибка загрузки файла обновления: ")) << *app.last_error;
  EXPECT_TRUE(app.update_offer.has_value());  // the banner stays for another try
}

// A pack switch while the old pack's server is slow to answer: its answer comes
// first, then the new pack's, which the card keeps.
TEST_F(LauncherAppTest, APackSwitchDuringASlowStatusAnswerEndsOnTheNewPacksStatus) {
  start_runtime(4);
  set_net_config(kelvoran::test::loopback_net_config());  // the sites refuse: only the packs' addresses answer
  kelvoran::test::TestServer own;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The old pack's handler blocks until released, for at most 60 s, so its answer can be held back
  // until after the switch.
  own.on("GET", "/old", [released](const httplib::Request&, httplib::Response& res) {
    released.wait_for(std::chrono::seconds(60));
    res.set_content(R"({"name":"Old","players":1})", "application/json");
  });
  own.reply("GET", "/new", 200, R"({"name":"New","players":2})");

  LauncherApp app(tk, {"launcher"});
  auto pack = [](std::string name, std::string address) {
    ProfileItemDto p;
    p.name = std::move(name);
    p.azlink_name = std::move(address);
    return p;
  };
  // The first pack has an empty address; selecting "old" from index 0 starts a status request to
  // the test server.
  app.packs = {pack("first", ""), pack("old", own.url("/old")), pack("new", own.url("/new"))};
  app.selected_pack_index = 0;
  ASSERT_TRUE(app.select_pack("old"));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits until the old request has reached the server, so the switch really happens while that
  // answer is pending.
  while (own.in_flight() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GT(own.in_flight(), 0);
  ASSERT_TRUE(app.select_pack("new"));
  release.set_value();

  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The old answer arrives first once released; the loop runs until the card shows the new pack's
  // name. Each path must be asked exactly once.
  while (app.server_list != "New" && std::chrono::steady_clock::now() < deadline) {
    app.process_events(tk);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(app.server_list, "New");
  EXPECT_EQ(app.server_players, (std::pair<std::uint32_t, std::uint32_t>{2, 300}));
  EXPECT_EQ(own.count("/old"), 1u);
  EXPECT_EQ(own.count("/new"), 1u);
}

// In preview the expiry clears the saved user but keeps the Library page, and it shows
// SESSION_EXPIRED_TEXT instead of the event's own text.
TEST_F(LauncherAppTest, SessionExpiredInPreviewKeepsThePage) {
  LauncherApp app(tk, {"launcher", "--preview-account"});
  app.settings.saved_user = SavedUser{"Steve", "uuid-1", "token", std::nullopt};
  app.event_tx.try_send(AppEvent{event::SessionExpired{"[session-dead] 401"}});
  app.process_events(tk);
  EXPECT_FALSE(app.settings.saved_user.has_value());
  EXPECT_EQ(app.page, Page::Library);
  EXPECT_EQ(app.last_error, std::string(SESSION_EXPIRED_TEXT));
}

// An answer for another account still ends the refresh, but it leaves no message. An answer for
// the signed-in account also sets a message, whose second field is true here.
TEST_F(LauncherAppTest, SkinFetchedForAnotherAccountOnlyEndsTheFetch) {
  LauncherApp app(tk, {"launcher"});
  app.settings.saved_user = SavedUser{"Steve", "uuid-1", "token", std::nullopt};
  app.skin_refreshing = true;
  app.event_tx.try_send(AppEvent{event::SkinFetched{"uuid-2", std::nullopt}});
  app.process_events(tk);
  // The fetch that answered has ended: the refresh button must not stay disabled.
  EXPECT_FALSE(app.skin_refreshing);
  EXPECT_FALSE(app.skin_message.has_value());

  app.skin_refreshing = true;
  app.event_tx.try_send(AppEvent{event::SkinFetched{"uuid-1", std::nullopt}});
  app.process_events(tk);
  EXPECT_FALSE(app.skin_refreshing);
  ASSERT_TRUE(app.skin_message.has_value());
  EXPECT_TRUE(app.skin_message->second);
}

// Messages and servers whose id is already present are dropped, so each is kept once; the added
// server becomes the current one.
TEST_F(LauncherAppTest, ChatMessagesAndServersAreNotDuplicated) {
  LauncherApp app(tk, {"launcher"});
  ChatMessage m;
  m.id = 7;
  ChatServer s;
  s.id = "kelvoran-official";
  app.event_tx.try_send(AppEvent{event::ChatMessageAdded{m}});
  app.event_tx.try_send(AppEvent{event::ChatMessageAdded{m}});
  app.event_tx.try_send(AppEvent{event::ChatServerAdded{s}});
  app.event_tx.try_send(AppEvent{event::ChatServerAdded{s}});
  app.process_events(tk);
  EXPECT_EQ(app.chat.messages.size(), 1u);
  EXPECT_EQ(app.chat.servers.size(), 1u);
  EXPECT_EQ(app.chat.server->id, "kelvoran-official");
}

// While the button is held the save waits, unless the window is closing. Once the button is up it
// saves at once and leaves no notice on success.
TEST_F(LauncherAppTest, DeferredSaveWaitsForTheButtonUnlessTheWindowCloses) {
  LauncherApp app(tk, {"launcher"});
  app.settings_save_pending = true;
  tk.button_down = true;
  app.end_frame(tk);
  EXPECT_TRUE(app.settings_save_pending);
  tk.closing = true;
  app.end_frame(tk);
  EXPECT_FALSE(app.settings_save_pending);

  app.settings_save_pending = true;
  tk.closing = false;
  tk.button_down = false;
  app.end_frame(tk);
  EXPECT_FALSE(app.settings_save_pending);
  EXPECT_FALSE(app.settings_notice.has_value());
}

TEST_F(LauncherAppTest, SendsAfterTheAppIsGoneFailQuietly) {
  // The sender is copied out of an app that is then destroyed; sending must then return false.
  EventSender tx = [&] {
    LauncherApp app(tk, {"launcher"});
    return app.event_tx;
  }();
  EXPECT_FALSE(tx.try_send(AppEvent{event::ServerPing{1}}));
}

TEST_F(LauncherAppTest, FailedDeferredSaveLeavesANoticeAndClearsTheFlag) {
  LauncherApp app(tk, {"launcher"});
  // With a regular file where the data folder should go, the folder cannot be created. The
  // variable is set after construction, so the path must be resolved at save time.
  std::ofstream(home_.root() / "blocker") << "a file where the data folder must go";
  setenv("XDG_DATA_HOME", (home_.root() / "blocker").c_str(), 1);
  app.settings_save_pending = true;
  app.end_frame(tk);
  EXPECT_FALSE(app.settings_save_pending);
  ASSERT_TRUE(app.settings_notice.has_value());
  // rfind with position 0 checks that the notice starts with the prefix.
  EXPECT_EQ(app.settings_notice->rfind("Не удалось сохранить настройки: ", 0), 0u) << *app.settings_notice;
}

TEST_F(LauncherAppTest, ExitReleasesBothEffectSlotsOnlyWhileGlExists) {
  // Records the name of each effect when it is released, so the test can check order and count.
  struct Effect : GlEffect {
    std::vector<std::string>* order;
    std::string name;
    Effect(std::vector<std::string>* o, std::string n) : order(o), name(std::move(n)) {}
    void release_gl() override { order->push_back(name); }
  };
  std::vector<std::string> released;
  {
    LauncherApp app(tk, {"/opt/kelvoran-launcher"});
    EXPECT_FALSE(app.pack_wave);  // empty until the drawing layer fills them
    EXPECT_FALSE(app.launch_glass);
    // on_exit(false) releases nothing. on_exit(true) releases wave, then glass. Destroying the app
    // afterwards adds no further release.
    app.on_exit(true);  // empty slots: nothing to do
    app.pack_wave = std::make_shared<Effect>(&released, "wave");
    app.launch_glass = std::make_shared<Effect>(&released, "glass");
    app.on_exit(false);
    EXPECT_TRUE(released.empty());
    app.on_exit(true);
  }
  EXPECT_EQ(released, (std::vector<std::string>{"wave", "glass"}));
}
