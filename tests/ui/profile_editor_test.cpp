// The profile editor headless: the figure shown and turned with a fake clock,
// a PNG chosen through a scripted dialog, the preview skin saved through a
// temporary file, the picked skin dropped when the page is left, and the skin
// refresh from a site that hangs.
#include "app/main_window.hpp"
#include "app/profile_editor.hpp"
#include "app/design/widgets.hpp"
#include "core/preview_skin.hpp"
#include "headless_ui.hpp"
#include "launcher/launcher_app.hpp"
#include "net/gateway.hpp"
#include "net/net_config.hpp"
#include "recording_window.hpp"
#include "support/fake_toolkit.hpp"
#include "support/image_fixtures.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/scripted_file_dialog.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace kelvoran::ui {
namespace {

using namespace std::chrono_literals;
using testing::HeadlessUi;
using testing::RecordingWindow;

RgbaImage skin_picture(std::uint32_t w, std::uint32_t h) { return test::pattern_image(w, h, 9); }

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // The stream is opened in binary mode so fixture bytes, including the zero padding and the
  // plain-text case, reach the file unchanged.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Returns bare file names, sorted, so a directory's contents can be compared with an expected
// list; the error_code form yields an empty list for a missing directory instead of throwing.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Counts leftover entries with a .tmp extension; the save tests expect none after a save, whether
// it succeeds or fails.
int temporaries_in(const std::filesystem::path& dir) {
  int n = 0;
  for (const auto& name : files_in(dir)) n += name.extension() == ".tmp";
  return n;
}

class ProfileEditorTest : public ::testing::Test {
 protected:
  // Members are declared in the order this list uses, so tk_ exists before the app is built from
  // it. The app starts outside preview mode so each test opts in, and its monotonic clock reads
  // mono_, so time moves only through frame() or an explicit addition.
  ProfileEditorTest() : ui_(testing::logic_only()), app_(tk_, {"launcher"}) {
    app_.preview_mode = false;
    app_.page = Page::ProfileEditor;
    app_.clock.monotonic = [this] { return mono_; };
    services_.dialog = &dialog_;
    services_.toolkit = &tk_;
  }

  // The name Steve shows in the breadcrumb and is the user whose skin address the hanging-site
  // test stalls.
  void sign_in() { app_.settings.saved_user = SavedUser{"Steve", "uuid-1", "token", std::nullopt}; }
  std::filesystem::path fixture(std::string name, const std::string& bytes) {
    const auto path = files_.path() / name;
    write_file(path, bytes);
    return path;
  }

  void draw() { draw_main_window(app_, services_, Rect{ImVec2(0, 0), ImVec2(1440, 960)}, Color32::hex(0x8a6cff)); }
  std::function<void()> drawer() {
    return [this] { draw(); };
  }
  // One frame of the launcher: its frame logic (idle turn), then the window.
  void frame() {
    // The clock advances before begin_frame, so the idle-turn logic sees the new time; a drag is
    // therefore recorded at the time of its own frame, one 16 ms step behind mono_ after the next
    // frame.
    mono_ += 16ms;
    app_.begin_frame(tk_);
    ui_.frame(drawer());
  }
  // A frame is drawn first, so the returned entry reflects the current state; the result is null
  // when the label was not drawn in that frame.
  const WidgetLogEntry* widget(std::string_view label) {
    frame();
    return ui_.find_widget(label);
  }
  // Fails for a missing or disabled widget. The extra frame after the click lets the page show
  // what the click changed before the caller checks it.
  bool click(std::string_view label) {
    const WidgetLogEntry* w = widget(label);
    if (!w || !w->enabled) return false;
    ui_.click(w->centre(), drawer());
    frame();
    return true;
  }
  bool pick(const std::filesystem::path& path) {
    // The choice must be queued before the click, because the button asks the scripted dialog
    // while that frame is handled.
    dialog_.queue_choice(path);
    return click("Выбрать PNG");
  }

  test::TempHome home_;
  test::TempDir files_;
  test::FakeToolkit tk_;
  HeadlessUi ui_;
  LauncherApp app_;
  // Starts well away from the clock's epoch.
  Clock::time_point mono_ = Clock::time_point(std::chrono::hours(1000));
  RecordingWindow window_;
  test::RecordingShellOpener shell_;
  test::ScriptedFileDialog dialog_;
  FrameServices services_{window_, shell_};
};

// Guest: no site change, refresh allowed, no apply button. Signed in: site change enabled. Preview
// mode: the Quenby name, apply disabled with no pick, no site button, and the on-device hint.
TEST_F(ProfileEditorTest, BreadcrumbAndButtonsInEachState) {
  EXPECT_TRUE(widget("Гость  /  Редактирование профиля"));
  // find_widget reads the log of the frame widget() just drew, so no further frame is needed.
  EXPECT_FALSE(ui_.find_widget("Сменить скин на сайте")->enabled);
  EXPECT_TRUE(ui_.find_widget("Обновить скин с сайта")->enabled);
  EXPECT_FALSE(ui_.find_widget("Применить для Quenby"));

  sign_in();
  EXPECT_TRUE(widget("Steve  /  Редактирование профиля"));
  EXPECT_TRUE(ui_.find_widget("Сменить скин на сайте")->enabled);

  app_.preview_mode = true;
  EXPECT_TRUE(widget("Quenby  /  Редактирование профиля"));
  EXPECT_FALSE(ui_.find_widget("Применить для Quenby")->enabled);
  EXPECT_FALSE(ui_.find_widget("Сменить скин на сайте"));
  EXPECT_TRUE(ui_.find_widget("Выберите PNG размером 64 × 64. Скин Quenby сохраняется на этом устройстве."));
}

TEST_F(ProfileEditorTest, ChosenPngIsTriedOnTheFigure) {
  sign_in();
  const std::string png = test::png_bytes(skin_picture(64, 64));
  // A non-ASCII file name checks that the picked path and its label survive intact.
  ASSERT_TRUE(pick(fixture("мой скин.png", png)));
  ASSERT_EQ(dialog_.file_requests.size(), 1u);
  ASSERT_EQ(dialog_.file_requests[0].filters.size(), 1u);
  EXPECT_EQ(dialog_.file_requests[0].filters[0].name, "PNG");
  EXPECT_EQ(dialog_.file_requests[0].filters[0].extensions, std::vector<std::string>{"png"});
  ASSERT_TRUE(app_.pending_skin);
  // The pending skin keeps the file's bytes exactly, and the figure switches to the pending model.
  EXPECT_EQ(app_.pending_skin->png, std::vector<std::uint8_t>(png.begin(), png.end()));
  EXPECT_EQ(&shown_skin_model(app_), &app_.pending_skin->model);
  EXPECT_TRUE(widget("мой скин.png"));
  EXPECT_FALSE(app_.skin_message);

  // A cancelled dialog changes nothing.
  dialog_.queue_cancel();
  // A cancelled dialog must not clear the earlier pick or raise a message.
  ASSERT_TRUE(click("Выбрать PNG"));
  EXPECT_TRUE(app_.pending_skin);
  EXPECT_FALSE(app_.skin_message);
}

TEST_F(ProfileEditorTest, RefusedFilesKeepTheEarlierPickAndSayWhy) {
  // A good pick comes first so each refusal below can be shown to leave it in place.
  ASSERT_TRUE(pick(fixture("good.png", test::png_bytes(skin_picture(64, 64)))));
  std::string huge = test::png_bytes(skin_picture(64, 64));
  // 262145 bytes is 256 × 1024 + 1, one byte over the limit, so only the size rule can refuse this
  // otherwise valid PNG.
  huge.resize(262145, '\0');
  // A directory named like a PNG cannot be read as a file and gives the same message as a missing
  // file.
  std::filesystem::create_directories(files_.path() / "folder.png");
  struct Case {
    std::filesystem::path path;
    const char* message;
  } cases[] = {
      {files_.path() / "folder.png", "Не удалось прочитать файл скина."},
      {files_.path() / "missing.png", "Не удалось прочитать файл скина."},
      {fixture("huge.png", huge), "Размер PNG должен быть не больше 256 КБ."},
      {fixture("text.png", "not a picture at all"), "Выберите PNG-скин размером 64 × 64 пикселя."},
      {fixture("wide.png", test::png_bytes(skin_picture(64, 32))), "Выберите PNG-скин размером 64 × 64 пикселя."},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(pick(c.path)) << c.path;
    ASSERT_TRUE(app_.skin_message) << c.path;
    EXPECT_EQ(app_.skin_message->first, c.message) << c.path;
    // The second member marks the message as an error; a successful save sets it to false.
    EXPECT_TRUE(app_.skin_message->second);
    ASSERT_TRUE(app_.pending_skin);
    EXPECT_EQ(app_.pending_skin->file_name, "good.png");
  }
  // The unavailable-dialog case shows the platform's own text rather than a skin message.
  dialog_.queue_unavailable();
  ASSERT_TRUE(click("Выбрать PNG"));
  EXPECT_EQ(app_.skin_message->first, platform::FILE_DIALOG_UNAVAILABLE_TEXT);
}

TEST_F(ProfileEditorTest, PreviewSkinIsSavedThroughATemporaryFile) {
  app_.preview_mode = true;
  const std::string png = test::png_bytes(skin_picture(64, 64));
  ASSERT_TRUE(pick(fixture("quenby.png", png)));
  ASSERT_TRUE(click("Применить для Quenby"));
  const std::filesystem::path target = preview_skin_path();
  std::ifstream in(target, std::ios::binary);
  // The saved file holds exactly the picked bytes, and no temporary file is left beside it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), png);
  EXPECT_EQ(temporaries_in(target.parent_path()), 0);
  // After applying, the pick moves into preview_skin, the figure shows that model, and apply turns
  // disabled until another pick.
  EXPECT_FALSE(app_.pending_skin);
  ASSERT_TRUE(app_.preview_skin);
  EXPECT_EQ(app_.preview_skin->png, std::vector<std::uint8_t>(png.begin(), png.end()));
  EXPECT_EQ(app_.skin_message, std::pair(std::string("Скин Quenby сохранён."), false));
  EXPECT_EQ(&shown_skin_model(app_), &app_.preview_skin->model);
  EXPECT_FALSE(widget("Применить для Quenby")->enabled);
}

TEST_F(ProfileEditorTest, FailedSaveKeepsThePickAndLeavesNoTemporaryFile) {
  // The folder cannot be made: a file stands where it would be.
  const std::filesystem::path blocked = files_.path() / "blocked";
  write_file(blocked, "x");
  // A plain file stands where the parent folder would be, so the folder cannot be created.
  EXPECT_FALSE(save_preview_skin_file(blocked / "quenby-preview-skin.png", std::vector<std::uint8_t>{1, 2, 3}));
  // The rename fails: a folder stands under the target's name.
  const std::filesystem::path dir = files_.path() / "data";
  // The target name is a non-empty folder, so the final rename over it fails; the listing then
  // shows that nothing but that folder remains.
  std::filesystem::create_directories(dir / "quenby-preview-skin.png" / "inside");
  EXPECT_FALSE(save_preview_skin_file(dir / "quenby-preview-skin.png", std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(files_in(dir), std::vector<std::filesystem::path>{"quenby-preview-skin.png"});

  // Through the page: the error shows, the pick survives for another try.
  app_.preview_mode = true;
  ASSERT_TRUE(pick(fixture("quenby.png", test::png_bytes(skin_picture(64, 64)))));
  const std::filesystem::path target = preview_skin_path();
  // The same blocking folder on the real target makes the page's save fail.
  std::filesystem::create_directories(target / "inside");
  ASSERT_TRUE(click("Применить для Quenby"));
  EXPECT_EQ(app_.skin_message, std::pair(std::string("Не удалось сохранить скин."), true));
  // On failure the pick stays and apply stays enabled for another try, while preview_skin stays
  // empty.
  EXPECT_TRUE(app_.pending_skin);
  EXPECT_FALSE(app_.preview_skin);
  EXPECT_EQ(temporaries_in(target.parent_path()), 0);
  EXPECT_TRUE(widget("Применить для Quenby")->enabled);
}

TEST_F(ProfileEditorTest, LeavingTheEditorDropsThePick) {
  sign_in();
  const auto path = fixture("a.png", test::png_bytes(skin_picture(64, 64)));
  struct Way {
    const char* what;
    std::function<void()> leave;
  } ways[] = {
      {"back button", [&] { ASSERT_TRUE(click("‹ К профилю")); }},
      {"Escape", [&] { ui_.press_key(ImGuiKey_Escape, drawer()); }},
      {"navigation", [&] { ASSERT_TRUE(click("ГЛАВНОЕ")); }},
      {"settings", [&] { ASSERT_TRUE(click("Настройки")); }},
  };
  // Each way starts from a fresh editor frame and a new pick, so every exit is checked to drop the
  // pick on its own.
  for (const Way& w : ways) {
    app_.page = Page::ProfileEditor;
    frame();
    ASSERT_TRUE(pick(path)) << w.what;
    ASSERT_TRUE(app_.pending_skin) << w.what;
    w.leave();
    frame();
    EXPECT_NE(app_.page, Page::ProfileEditor) << w.what;
    EXPECT_FALSE(app_.pending_skin) << w.what;
  }
  // Back and Escape return to the account page.
  app_.page = Page::ProfileEditor;
  // Only the back button's destination is checked here.
  ASSERT_TRUE(click("‹ К профилю"));
  EXPECT_EQ(app_.page, Page::Account);
}

TEST_F(ProfileEditorTest, DragTurnsTheShownFigureAndOnlyTheAccountFigureTurnsByItself) {
  sign_in();
  const WidgetLogEntry* box = widget("skin-figure");
  ASSERT_TRUE(box);
  const ImVec2 c = box->centre();
  SkinModel& account = app_.account_skin_view.model;
  // A known yaw, pitch and interaction time make the drag and idle-turn arithmetic below exact.
  account.yaw = 25, account.pitch = 6, account.last_interaction = mono_;
  ui_.move_mouse(c);
  frame();
  ui_.mouse_down();
  frame();
  ui_.move_mouse(ImVec2(c.x + 100, c.y + 10));
  frame();
  ui_.mouse_up();
  frame();
  // The drag moves 100 px right and 10 px down: yaw grows by 80 (0.8 degrees per pixel) and pitch
  // falls from 6 to 1 (0.5 degrees per pixel).
  EXPECT_NEAR(account.yaw, 25.f + 80.f, 1e-3f);
  EXPECT_NEAR(account.pitch, 1.f, 1e-3f);
  const Clock::time_point touched = account.last_interaction;
  EXPECT_EQ(touched, mono_ - 16ms);  // the frame of the drag

  // Left alone, it waits 2 s, then turns 0.5 degrees a frame.
  ui_.move_mouse(ImVec2(5, 900));
  // Each frame first checks the time the next frame will have; while that is at most 2 s after the
  // drag, the yaw must stay at 105.
  while (mono_ + 16ms - touched <= 2s) {
    frame();
    ASSERT_NEAR(account.yaw, 105.f, 1e-3f);
  }
  frame();
  frame();
  // Two frames past the wait add 0.5 degrees each: 105 + 1 = 106.
  EXPECT_NEAR(account.yaw, 106.f, 1e-3f);

  // The wheel zooms the shown figure and counts as an interaction.
  ui_.move_mouse(c);
  // One wheel notch over the box takes the zoom to 1.1 and stamps the interaction at the current
  // time.
  ImGui::GetIO().MouseWheel = 1.f;
  frame();
  EXPECT_NEAR(account.zoom, 1.1f, 1e-4f);
  EXPECT_EQ(account.last_interaction, mono_);

  // A picked PNG is shown and turned instead, and never turns by itself.
  ASSERT_TRUE(pick(fixture("p.png", test::png_bytes(skin_picture(64, 64)))));
  const float picked_yaw = app_.pending_skin->model.yaw;
  // Ten seconds is far past the 2 s idle wait, so any idle turn of the picked figure would show
  // within these frames.
  mono_ += 10s;
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_FLOAT_EQ(app_.pending_skin->model.yaw, picked_yaw);
  // In preview mode without a preview skin the built-in figure is shown.
  app_.pending_skin.reset();
  app_.preview_mode = true;
  // With no pick and no preview skin, preview mode falls back to the built-in figure's model.
  EXPECT_EQ(&shown_skin_model(app_), &app_.default_skin_view);
}

TEST_F(ProfileEditorTest, SiteButtonOpensTheProfilePageInMirrorOrder) {
  sign_in();
  USE_EU_MIRROR.store(true);
  // The address is computed while the EU flag is set; the later inequality shows the flag changes
  // which site comes first.
  const std::string eu_profile = site_bases_in_mirror_order()[0] + "/profile";
  ASSERT_TRUE(click("Сменить скин на сайте"));
  USE_EU_MIRROR.store(false);
  ASSERT_EQ(shell_.addresses.size(), 1u);
  EXPECT_EQ(shell_.addresses[0], eu_profile);
  EXPECT_NE(eu_profile, site_bases_in_mirror_order()[0] + "/profile");
  EXPECT_FALSE(app_.skin_message);
  // A failing shell turns the open into an error message instead of a recorded address.
  shell_.fail_with = "нет браузера";
  ASSERT_TRUE(click("Сменить скин на сайте"));
  EXPECT_EQ(app_.skin_message, std::pair(std::string("Не удалось открыть сайт Kelvoran."), true));
}

TEST_F(ProfileEditorTest, RefreshWithoutAnAccountOnlyDropsThePick) {
  ASSERT_TRUE(pick(fixture("a.png", test::png_bytes(skin_picture(64, 64)))));
  app_.skin_message = std::pair{std::string("старое"), true};
  // With no saved user, refresh only drops the pick and the stale message and never enters the
  // refreshing state.
  ASSERT_TRUE(click("Обновить скин с сайта"));
  EXPECT_FALSE(app_.pending_skin);
  EXPECT_FALSE(app_.skin_message);
  EXPECT_FALSE(app_.skin_refreshing);
  EXPECT_TRUE(widget("Обновить скин с сайта")->enabled);
}

// A site whose skin addresses never answer: the refresh ends at its time-out.
TEST_F(ProfileEditorTest, RefreshFromAHangingSiteEndsAtItsTimeOut) {
  // Started before the click, since the refresh runs as a task.
  start_runtime(4);  // the refresh runs as a task
  test::TestServer gateway, site, site_eu, storage;
  // All three skin sources stall on Steve's skin while the gateway answers at once, so only the
  // total time-out can end the refresh.
  for (test::TestServer* s : {&site, &site_eu, &storage}) s->hang("GET", "/api/skin-api/skins/Steve");
  gateway.reply("GET", "/api/v1/launcher", 200, "{}");
  // Gateway selection is cleared here and again at the end so this test's loopback servers do not
  // leak into other tests.
  GATEWAY_SELECTION.reset_for_tests();
  NetConfig cfg = test::loopback_net_config();
  cfg.gateway_bases = {gateway.base(), gateway.base()};
  cfg.site_bases = {site.base(), site_eu.base()};
  cfg.storage_site_base = storage.base();
  // The 300 ms total time-out bounds the refresh; the 20 s wall-clock limit below only keeps a
  // broken refresh from hanging the test.
  cfg.skin_total_timeout = 300ms;
  set_net_config(cfg);

  sign_in();
  ASSERT_TRUE(click("Обновить скин с сайта"));
  EXPECT_TRUE(app_.skin_refreshing);
  // While refreshing, the button's label changes to the loading text and it is disabled.
  EXPECT_FALSE(widget("Загрузка скина…")->enabled);
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (app_.skin_refreshing && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(20ms);
    // Polling events delivers the task's result to the app; without it skin_refreshing would never
    // clear.
    app_.process_events(tk_);
  }
  EXPECT_FALSE(app_.skin_refreshing);
  EXPECT_EQ(app_.skin_message, std::pair(std::string("Не удалось получить скин с сайта. Попробуйте ещё раз."), true));
  EXPECT_TRUE(widget("Обновить скин с сайта")->enabled);
  // Restores the default loopback configuration for later tests.
  set_net_config(test::loopback_net_config());
  GATEWAY_SELECTION.reset_for_tests();
}

}  // namespace
}  // namespace kelvoran::ui
