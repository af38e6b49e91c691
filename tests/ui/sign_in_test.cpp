// The sign-in screens headless: the layout and the submit and confirm rules as
// tables, then the screens driven through the widget log with scripted keys
// and pointer against the loopback gateway: the whole road from the typed
// login to the library with its packs, the two-factor card's keys, Enter,
// pasted junk, the registration panel and the help links.
#include "app/design/widgets.hpp"
#include "app/main_window.hpp"
#include "app/pack_properties.hpp"
#include "app/sign_in_page.hpp"
#include "app/two_factor.hpp"
#include "auth/gateway_fixture.hpp"
#include "core/community.hpp"
#include "core/settings.hpp"
#include "headless_ui.hpp"
#include "launcher/launcher_app.hpp"
#include "net/gateway.hpp"
#include "recording_window.hpp"
#include "support/fake_toolkit.hpp"
#include "support/pack_item.hpp"
#include "support/recording_shell_opener.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvoran::ui {
namespace {

using testing::HeadlessUi;

void expect_rect(Rect got, Rect want, const std::string& what) {
  EXPECT_FLOAT_EQ(got.min.x, want.min.x) << what;
  EXPECT_FLOAT_EQ(got.min.y, want.min.y) << what;
  EXPECT_FLOAT_EQ(got.max.x, want.max.x) << what;
  EXPECT_FLOAT_EQ(got.max.y, want.max.y) << what;
}

TEST(SignInModel, LayoutOfTheScreenAndTheCard) {
  struct Case {
    Rect content;
    float split, width;
    Rect back, form, help, card, inner;
  } cases[] = {
      // The default window below its title bar.
      {{ImVec2(0, 36), ImVec2(1440, 960)}, 820.8f, 500.f,
       {ImVec2(26, 56), ImVec2(216, 92)}, {ImVec2(160.4f, 310), ImVec2(660.4f, 710)},
       {ImVec2(26, 910), ImVec2(820.8f, 960)}, {ImVec2(520, 338), ImVec2(920, 658)},
       {ImVec2(544, 362), ImVec2(896, 634)}},
      // Narrow: the column is the left part less 112.
      {{ImVec2(100, 0), ImVec2(700, 600)}, 442.f, 230.f,
       {ImVec2(126, 20), ImVec2(316, 56)}, {ImVec2(156, 112), ImVec2(386, 512)},
       {ImVec2(126, 550), ImVec2(442, 600)}, {ImVec2(200, 140), ImVec2(600, 460)},
       {ImVec2(224, 164), ImVec2(576, 436)}},
  };
  for (const Case& c : cases) {
    const AuthLayout l = auth_layout(c.content);
    EXPECT_NEAR(l.split, c.split, 1e-3);
    EXPECT_NEAR(l.form_width, c.width, 1e-3);
    expect_rect(l.back_link, c.back, "back link");
    expect_rect(l.form, c.form, "form");
    expect_rect(l.help_row, c.help, "help row");
    expect_rect(two_factor_card_rect(c.content), c.card, "card");
    expect_rect(two_factor_content_rect(c.content), c.inner, "card content");
  }
}

TEST(SignInModel, SubmitConfirmAndBackLinkRules) {
  struct Submit {
    bool signing_in;
    const char* login;
    const char* password;
    bool ok;
  } submits[] = {
      {false, "steve", "pw", true},      {false, "  steve  ", "pw", true},   {false, "", "pw", false},
      {false, "   ", "pw", false},       {false, "\t\u00a0\u3000", "pw", false}, {false, "steve", "", false},
      {false, "steve", "   ", true},     {true, "steve", "pw", false},
  };
  for (const Submit& s : submits)
    EXPECT_EQ(can_submit(s.signing_in, s.login, s.password), s.ok) << "[" << s.login << "] [" << s.password << "]";

  struct Confirm {
    bool signing_in;
    const char* code;
    bool ok;
  } confirms[] = {
      {false, "123 456", true}, {false, "12a34", true}, {false, "1", true},     {false, "", false},
      {false, "abc def", false}, {false, "١٢٣", false}, {true, "123456", false},
  };
  for (const Confirm& c : confirms) {
    EXPECT_EQ(two_factor_confirm_enabled(c.signing_in, c.code), c.ok) << c.code;
    EXPECT_EQ(two_factor_confirm_label(c.signing_in), c.signing_in ? "Проверка..." : "Подтвердить");
  }

  struct Back {
    Page page;
    bool remembered, preview, shown;
  } backs[] = {
      {Page::Login, false, false, false}, {Page::Login, true, false, true}, {Page::Login, false, true, true},
      {Page::Register, false, false, true},
  };
  for (const Back& b : backs) EXPECT_EQ(back_link_shown(b.page, b.remembered, b.preview), b.shown);
  EXPECT_EQ(back_link_label(true), "‹  Ко входу");
  EXPECT_EQ(back_link_label(false), "‹  В библиотеку");
  EXPECT_EQ(two_factor_warning("Неверный код"), "⚠️ Неверный код");
}

TEST(SignInModel, WrappedLinesStayWithinTheirWidthAndCount) {
  HeadlessUi ui(testing::logic_only());
  ui.frame([] {
    ImFont* font = ImGui::GetFont();
    const float size = 13.f;
    auto width_of = [&](const std::string& s) {
      return font->CalcTextSizeA(size, FLT_MAX, 0.f, s.data(), s.data() + s.size()).x;
    };
    struct Case {
      std::string text;
      std::size_t max_lines;
      std::size_t lines;
      bool cut;
    } cases[] = {
        {"", 3, 0, false},
        {"коротко", 3, 1, false},
        {"первая\nвторая", 3, 2, false},
        {std::string(10000, 'x'), 3, 3, true},
        {std::string(2000, ' ') + "слово", 2, 1, false},
        {"\xff\xfe bad \xc3", 3, 1, false},
        {"слово " + std::string(400, 'a') + " ещё слова и ещё", 2, 2, true},
    };
    for (const Case& c : cases) {
      auto lines = wrap_text_lines(font, size, c.text, 200.f, c.max_lines);
      EXPECT_EQ(lines.size(), c.lines) << c.text.substr(0, 40);
      for (const std::string& line : lines) EXPECT_LE(width_of(line), 200.f + 0.01f) << line.substr(0, 40);
      if (!lines.empty()) {
        EXPECT_EQ(lines.back().ends_with("…"), c.cut) << c.text.substr(0, 40);
      }
    }
  });
}

// The sign-in screens in the main window with the real tasks against the
// loopback gateway. The account here has two-factor protection.
constexpr const char* UI_LOGIN = "Игрок_1";
constexpr const char* UI_PASSWORD = " пароль с пробелами ";

class SignInScreenTest : public test::GatewayTest {
 protected:
  SignInScreenTest() : ui_(testing::logic_only()) {}

  void SetUp() override {
    test::GatewayTest::SetUp();
    start_runtime(4);
    USE_EU_MIRROR.store(false);
    on_signed("POST", "/api/v1/integrations/auth/signin", [this](const httplib::Request& req, httplib::Response& res) {
      auto body = nlohmann::json::parse(req.body);
      // Held while a test looks at the screen of a running request.
      for (int i = 0; i < 1000 && hold_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      {
        std::lock_guard lock(mutex_);
        logins_.push_back(body["login"].get<std::string>());
        passwords_.push_back(body["password"].get<std::string>());
        codes_.push_back(body["2FACode"].get<std::string>());
      }
      if (body["login"] != UI_LOGIN || body["password"] != UI_PASSWORD)
        res.set_content(R"({"data":null,"message":"Неверный логин или пароль"})", "application/json");
      else if (body["2FACode"] == "")
        res.set_content(nlohmann::json{{"data", nullptr}, {"message", test::TWO_FACTOR_MESSAGE}}.dump(),
                        "application/json");
      else if (body["2FACode"] == test::TEST_CODE)
        res.set_content(test::player_json(), "application/json");
      else
        res.set_content(nlohmann::json{{"data", nullptr}, {"message", test::WRONG_CODE_MESSAGE}}.dump(),
                        "application/json");
    });
    app_.emplace(tk_, std::vector<std::string>{"kelvoran-launcher"});
  }
  void TearDown() override { USE_EU_MIRROR.store(false); }

  void draw() {
    app_->process_events(tk_);
    draw_main_window(*app_, services_, Rect{ImVec2(0, 0), ImVec2(1440, 960)}, Color32::hex(0x8a6cff));
  }
  std::function<void()> drawer() {
    return [this] { draw(); };
  }
  void frame() { ui_.frame(drawer()); }
  // Frames until the condition holds; false after 15 s.
  bool frames_until(const std::function<bool()>& done) {
    return ui_.frames_until_ready(drawer(), done, std::chrono::seconds(15));
  }
  // Frames until the gateway has answered `n` sign-in requests and their events are applied.
  void settle(std::size_t n) {
    ASSERT_TRUE(frames_until([&] { return sign_ins() >= n && gateway.in_flight() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    frame();
  }
  std::size_t sign_ins() const { return gateway.count("/api/v1/integrations/auth/signin"); }

  // The widget with this label, a text field before a caption of the same text.
  const WidgetLogEntry* widget(std::string_view label) {
    const WidgetLogEntry* first = nullptr;
    for (const WidgetLogEntry& w : ui_.widget_log()) {
      if (w.label != label) continue;
      if (w.kind == WidgetKind::TextField) return &w;
      if (!first) first = &w;
    }
    return first;
  }
  // The widget as drawn in a fresh frame; fails the test when it is absent.
  WidgetLogEntry find(std::string_view label) {
    frame();
    const WidgetLogEntry* w = widget(label);
    EXPECT_TRUE(w) << "no widget " << label;
    return w ? *w : WidgetLogEntry{};
  }
  void click(std::string_view label) {
    const WidgetLogEntry w = find(label);
    ui_.click(w.centre(), drawer());
    frame();
  }
  void type_into(std::string_view label, std::string_view text) {
    click(label);
    ui_.type_text(text);
    frame();
  }
  void press(ImGuiKey key) {
    ui_.press_key(key, drawer());
    frame();
  }
  void paste_into(std::string_view label, const std::string& text) {
    click(label);
    static std::string clipboard;
    clipboard = text;
    ImGuiIO& io = ImGui::GetIO();
    io.GetClipboardTextFn = [](void*) -> const char* { return clipboard.c_str(); };
    io.KeyCtrl = true;
    ui_.press_key(ImGuiKey_V, drawer());
    io.KeyCtrl = false;
    frame();
  }
  std::vector<std::string> codes() {
    std::lock_guard lock(mutex_);
    return codes_;
  }
  std::vector<std::string> logins() {
    std::lock_guard lock(mutex_);
    return logins_;
  }
  std::vector<std::string> passwords() {
    std::lock_guard lock(mutex_);
    return passwords_;
  }

  test::TempHome home_;
  test::FakeToolkit tk_{testing::imgui_pointer_down};
  HeadlessUi ui_;
  testing::RecordingWindow window_;
  test::RecordingShellOpener shell_;
  FrameServices services_{window_, shell_};
  std::optional<LauncherApp> app_;
  std::mutex mutex_;
  std::vector<std::string> logins_, passwords_, codes_;
  std::atomic<bool> hold_{false};
};

TEST_F(SignInScreenTest, TheWholeRoadFromTheFormToTheLibrary) {
  ASSERT_EQ(app_->page, Page::Login);
  frame();
  EXPECT_TRUE(widget("Вход в аккаунт"));
  EXPECT_FALSE(widget("‹  В библиотеку"));  // nobody remembered, no preview
  EXPECT_FALSE(find("Войти").enabled);

  type_into("Логин или никнейм", std::string("  ") + UI_LOGIN + " ");

  EXPECT_FALSE(find("Войти").enabled);  // no password yet
  type_into("Пароль", UI_PASSWORD);
  EXPECT_EQ(app_->password_input, UI_PASSWORD);
  ASSERT_TRUE(find("Войти").enabled);
  hold_ = true;
  click("Войти");
  // The request runs: the button says so and the link waits.
  EXPECT_TRUE(app_->signing_in);
  EXPECT_FALSE(find("Вход…").enabled);
  EXPECT_FALSE(find("Создать аккаунт").enabled);
  hold_ = false;

  ASSERT_TRUE(frames_until([&] { return widget("000 000") != nullptr; }));
  EXPECT_TRUE(app_->two_factor_pending);
  EXPECT_FALSE(app_->last_error);
  EXPECT_EQ(logins().front(), UI_LOGIN);  // sent trimmed
  EXPECT_EQ(passwords().front(), UI_PASSWORD);  // sent as typed
  // Everything under the card is disabled; the empty code field has the focus.
  frame();
  for (const char* label : {"Логин или никнейм", "Пароль", "Войти", "Создать аккаунт", "Сообщество", "Помощь"})
    EXPECT_FALSE(find(label).enabled) << label;
  EXPECT_TRUE(find("000 000").focused);
  EXPECT_FALSE(find("Подтвердить").enabled);
  EXPECT_TRUE(find("Отмена").enabled);

  // A wrong code: the gateway's text as the warning, the field empty and focused again.
  ui_.type_text("654 321");
  frame();
  EXPECT_EQ(app_->two_factor_code, "654 321");
  ASSERT_TRUE(find("Подтвердить").enabled);
  press(ImGuiKey_Enter);
  ASSERT_TRUE(frames_until([&] { return widget("⚠️ Неверный код 2FA") != nullptr; }));
  EXPECT_EQ(codes().back(), "654321");
  EXPECT_TRUE(app_->two_factor_code.empty());
  EXPECT_TRUE(frames_until([&] { return widget("000 000") && widget("000 000")->focused; }));

  // The right one, typed at once into the focused field and confirmed with the button.
  ui_.type_text("123 456");
  frame();
  click("Подтвердить");
  ASSERT_TRUE(frames_until([&] { return app_->page == Page::Library; }));
  EXPECT_EQ(codes().back(), "123456");
  EXPECT_FALSE(app_->two_factor_pending);
  ASSERT_TRUE(app_->settings.saved_user);
  EXPECT_EQ(load_settings().saved_user->access_token, test::TEST_TOKEN);
  ASSERT_TRUE(frames_until([&] { return widget("Pack alpha") && widget("Pack beta"); }));
  EXPECT_EQ(app_->packs.size(), 2u);
  EXPECT_FALSE(widget("000 000"));
  EXPECT_EQ(sign_ins(), 3u);
  EXPECT_EQ(bad_signatures.load(), 0);
}

TEST_F(SignInScreenTest, EscapeCancelsTheCardFromAnywhereAndEnterWithItSendsNothing) {
  app_->login_input = UI_LOGIN;
  app_->password_input = UI_PASSWORD;
  struct Case {
    const char* name;
    bool signing_in;
    bool with_enter;
    bool escape;  // else the cancel button
  } cases[] = {
      {"escape", false, false, true},
      {"escape during a request", true, false, true},
      {"escape and enter in one frame", false, true, true},
      {"cancel button during a request", true, false, false},
  };
  for (const Case& c : cases) {
    app_->two_factor_pending = true;
    app_->signing_in = c.signing_in;
    app_->last_error = "Неверный код 2FA";
    app_->two_factor_code = "123456";
    frame();
    if (c.escape) {
      ui_.key_down(ImGuiKey_Escape);
      if (c.with_enter) ui_.key_down(ImGuiKey_Enter);
      frame();
      ui_.key_up(ImGuiKey_Escape);
      ui_.key_up(ImGuiKey_Enter);
    } else {
      click("Отмена");
    }
    frame();
    EXPECT_FALSE(app_->two_factor_pending) << c.name;
    EXPECT_FALSE(app_->signing_in) << c.name;
    EXPECT_TRUE(app_->two_factor_code.empty()) << c.name;
    EXPECT_FALSE(app_->last_error) << c.name;
    EXPECT_FALSE(widget("000 000")) << c.name;
    EXPECT_TRUE(find("Логин или никнейм").enabled) << c.name;
    EXPECT_EQ(app_->login_input, UI_LOGIN) << c.name;  // the credentials stay
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sign_ins(), 0u);
}

// The pack properties window lies over the card and takes Escape first,
// whichever window has the keyboard; the next Escape cancels the card.
TEST_F(SignInScreenTest, EscapeClosesThePackWindowOverTheCardFirst) {
  app_->packs = {test::pack("survival", "Выживание")};
  app_->selected_pack_index = 0;
  app_->two_factor_pending = true;
  auto both = [this] {
    draw();
    show_pack_properties_window(*app_, services_, Color32::hex(0x8a6cff), Color32::hex(0x1e1b26));
  };
  ui_.frame(both);
  open_pack_properties(*app_, std::nullopt);
  for (int i = 0; i < 3; ++i) ui_.frame(both);
  ASSERT_TRUE(app_->pack_properties_open);
  ui_.press_key(ImGuiKey_Escape, both);
  ui_.frame(both);
  EXPECT_FALSE(app_->pack_properties_open);
  EXPECT_TRUE(app_->two_factor_pending);
  ui_.press_key(ImGuiKey_Escape, both);
  ui_.frame(both);
  EXPECT_FALSE(app_->two_factor_pending);
}

TEST_F(SignInScreenTest, EnterSubmitsOnceFromAFieldAndNeverWithoutOne) {
  app_->login_input = UI_LOGIN;
  app_->password_input = "неверный";
  // Neither field has or just lost the focus.
  frame();
  press(ImGuiKey_Enter);
  press(ImGuiKey_KeyPadEnter);
  EXPECT_FALSE(app_->signing_in);

  // In the password field, held down (repeats) and with a click on the button
  // in between: one request.
  hold_ = true;
  click("Пароль");
  ui_.key_down(ImGuiKey_Enter);
  ASSERT_TRUE(frames_until([&] { return sign_ins() == 1; }));
  for (int i = 0; i < 40; ++i) frame();
  const WidgetLogEntry button = find("Вход…");
  ui_.click(button.centre(), drawer());
  ui_.key_up(ImGuiKey_Enter);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sign_ins(), 1u);
  hold_ = false;
  settle(1);
  EXPECT_EQ(sign_ins(), 1u);
  EXPECT_EQ(app_->last_error, "Неверный логин или пароль");
  EXPECT_EQ(find("Неверный логин или пароль").kind, WidgetKind::Label);

  // Enter in the login field submits again and the next submit clears the line.
  hold_ = true;
  type_into("Логин или никнейм", "");
  press(ImGuiKey_KeyPadEnter);
  EXPECT_TRUE(app_->signing_in);
  EXPECT_FALSE(app_->last_error);
  hold_ = false;
  settle(2);
  EXPECT_EQ(sign_ins(), 2u);
}

TEST_F(SignInScreenTest, PastedJunkIsSentAsDigitsOrAsTypedAndLongTextsStayInside) {
  // A password of 10,000 characters with spaces, letters and a broken byte.
  std::string junk;
  for (int i = 0; i < 1000; ++i) junk += "a1 Ж9 \t";
  junk += "\xff\xfe";
  junk.resize(10000, 'z');
  app_->login_input = UI_LOGIN;
  paste_into("Пароль", junk);
  EXPECT_GE(app_->password_input.size(), 5000u);
  click("Войти");
  settle(1);
  EXPECT_EQ(passwords().back(), app_->password_input);
  EXPECT_EQ(app_->last_error, "Неверный логин или пароль");

  // A very long error text: the form's button and link stay inside the form.
  app_->last_error = std::string(10000, 'W') + " \xff";
  const Rect form = auth_layout(main_window_regions(Rect{ImVec2(0, 0), ImVec2(1440, 960)}).content_area).form;
  for (const char* label : {"Войти", "Создать аккаунт"}) {
    const WidgetLogEntry w = find(label);
    EXPECT_LE(w.max.y, form.max.y) << label;
  }

  // The code field takes 10,000 pasted characters; only the digits go out.
  app_->two_factor_pending = true;
  app_->last_error = std::string(10000, 'E');
  app_->password_input = UI_PASSWORD;
  std::string code;
  std::string digits;
  for (int i = 0; i < 2500; ++i) code += "1 a ", digits += "1";
  paste_into("000 000", code);
  EXPECT_EQ(app_->two_factor_code, code);
  const WidgetLogEntry confirm = find("Подтвердить");
  const Rect card = two_factor_card_rect(main_window_regions(Rect{ImVec2(0, 0), ImVec2(1440, 960)}).content_area);
  EXPECT_LE(confirm.max.y, card.max.y);
  press(ImGuiKey_Enter);
  settle(2);
  EXPECT_EQ(codes().back(), digits);
  EXPECT_TRUE(frames_until([&] { return widget("⚠️ Неверный код 2FA") != nullptr; }));
  EXPECT_TRUE(app_->two_factor_code.empty());

  // Letters only: confirm stays disabled and Enter sends nothing.
  ui_.type_text("abc");
  frame();
  EXPECT_FALSE(find("Подтвердить").enabled);
  press(ImGuiKey_Enter);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  frame();
  EXPECT_EQ(sign_ins(), 2u);
}

TEST_F(SignInScreenTest, StatesOfTheFormBackLinkAndHelpRow) {
  app_->settings.saved_user = SavedUser{"Steve", "u-1", test::TEST_TOKEN, std::nullopt};
  app_->login_input = UI_LOGIN;
  app_->password_input = UI_PASSWORD;
  struct Case {
    const char* name;
    bool signing_in, two_factor;
    const char* button;
    bool button_on, back_on, link_on, help_on, error_shown;
  } cases[] = {
      {"idle", false, false, "Войти", true, true, true, true, true},
      {"signing in", true, false, "Вход…", false, false, false, true, true},
      {"two-factor step", false, true, "Войти", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    app_->signing_in = c.signing_in;
    app_->two_factor_pending = c.two_factor;
    app_->last_error = "Сервер недоступен";
    frame();
    EXPECT_EQ(find(c.button).enabled, c.button_on) << c.name;
    EXPECT_EQ(find("‹  В библиотеку").enabled, c.back_on) << c.name;
    EXPECT_EQ(find("Создать аккаунт").enabled, c.link_on) << c.name;
    EXPECT_EQ(find("Помощь").enabled, c.help_on) << c.name;
    EXPECT_EQ(find("Сообщество").enabled, c.help_on) << c.name;
    EXPECT_EQ(widget("Сервер недоступен") != nullptr, c.error_shown) << c.name;
  }
  // The back link on Login leads to the library.
  app_->two_factor_pending = false;
  app_->signing_in = false;
  click("‹  В библиотеку");
  EXPECT_EQ(app_->page, Page::Library);
}

TEST_F(SignInScreenTest, RegistrationPanelAndHelpLinksOpenTheSiteInMirrorOrder) {
  app_->last_error = "Сервер недоступен";
  click("Создать аккаунт");
  ASSERT_EQ(app_->page, Page::Register);
  frame();
  EXPECT_FALSE(widget("Сервер недоступен"));
  EXPECT_TRUE(widget("Регистрация проходит на сайте Kelvoran."));
  EXPECT_FALSE(widget("Логин или никнейм"));

  click("Открыть регистрацию");
  click("Помощь");
  click("Сообщество");
  USE_EU_MIRROR.store(true);
  click("Открыть регистрацию");
  click("Помощь");
  const std::vector<std::string> want = {site.base() + "/user/register", site.base() + "/support/tickets",
                                         std::string(COMMUNITY_INVITE_URL), site_eu.base() + "/user/register",
                                         site_eu.base() + "/support/tickets"};
  EXPECT_EQ(shell_.addresses, want);

  // Back to the form, which is where the back link of Register leads even with nobody remembered.
  click("‹  Ко входу");
  EXPECT_EQ(app_->page, Page::Login);
  EXPECT_FALSE(widget("‹  В библиотеку"));
}

}  // namespace
}  // namespace kelvoran::ui
