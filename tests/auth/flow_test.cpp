// The sign-in road end to end without a window: the starters, the real tasks
// against the loopback gateway, the channel and the dispatcher of LauncherApp.
#include "gateway_fixture.hpp"

#include "core/settings.hpp"
#include "launcher/launcher_app.hpp"
#include "net/session_check.hpp"
#include "launcher/starters.hpp"

#include "support/fake_toolkit.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;

// This fixture drives a whole LauncherApp through the fake toolkit, with the task runtime started
// so the sign-in tasks really run.
class SignInFlowTest : public test::GatewayTest {
 protected:
  void SetUp() override {
    test::GatewayTest::SetUp();
    start_runtime(4);
  }
  // Runs frames (the dispatcher only) until the condition holds; false after 15 s.
  bool pump(LauncherApp& app, const std::function<bool()>& done) {
    // Each 5 ms step runs exactly one process_events. The condition can therefore only hold once
    // the dispatcher has handled the event, not merely when a task has sent it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
      app.process_events(tk);
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Runs frames until every request the gateway got has been answered and no
  // event is left; used where the expected outcome is "nothing changes".
  void settle(LauncherApp& app, std::string_view path, size_t requests) {
    // This waits until the gateway has logged at least `requests` calls to path with none in
    // flight. The 100 ms pause plus one more frame lets the task post any event it still owes, so
    // a "nothing changed" check does not pass by racing ahead.
    ASSERT_TRUE(pump(app, [&] { return gateway.count(path) >= requests && gateway.in_flight() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    app.process_events(tk);
  }

  // This reads the file itself, so the checks see what was persisted rather than app.settings.
  LauncherSettings saved_settings() { return load_settings_from(settings_path()); }

  // This writes a remembered account with TEST_TOKEN, so the next LauncherApp starts on the
  // library page and runs the session check.
  void remember_account() {
    LauncherSettings s;
    s.saved_user = SavedUser{"Steve", "u-1", test::TEST_TOKEN, std::nullopt};
    ASSERT_TRUE(save_settings(s));
  }

  kelvoran::test::TempHome home_;
  test::FakeToolkit tk;
};

TEST_F(SignInFlowTest, TwoFactorSignInRemembersTheAccountAndLoadsThePacks) {
  // Both streams are captured so the end of the test can search them for the password and the
  // token.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  LauncherApp app(tk, {"kelvoran-launcher"});
  ASSERT_EQ(app.page, Page::Login);
  // The default gateway compares the login exactly with TEST_LOGIN, so this padded input only
  // succeeds if the app trims the blanks.
  app.login_input = std::string("  ") + test::TEST_LOGIN + " ";
  app.password_input = test::TEST_PASSWORD;
  start_sign_in(app);
  EXPECT_TRUE(app.signing_in);
  // The first step gets TWO_FACTOR_MESSAGE, which must switch to the code step without showing an
  // error.
  ASSERT_TRUE(pump(app, [&] { return app.two_factor_pending; }));
  EXPECT_FALSE(app.signing_in);
  EXPECT_FALSE(app.last_error);

  // The gateway accepts only "123456", so the blank inside the code must be removed before
  // sending.
  app.two_factor_code = "123 456";
  start_two_factor(app);
  ASSERT_TRUE(pump(app, [&] { return app.page == Page::Library; }));
  EXPECT_FALSE(app.two_factor_pending);
  EXPECT_FALSE(app.signing_in);
  EXPECT_TRUE(app.two_factor_code.empty());
  ASSERT_TRUE(app.settings.saved_user);
  EXPECT_EQ(app.settings.saved_user->access_token, test::TEST_TOKEN);

  // The account must reach the file, not just memory, and signed_out must be cleared there.
  LauncherSettings on_disk = saved_settings();
  ASSERT_TRUE(on_disk.saved_user);
  EXPECT_EQ(on_disk.saved_user->name, "Steve");
  EXPECT_EQ(on_disk.saved_user->uuid, "u-1");
  EXPECT_EQ(on_disk.saved_user->access_token, test::TEST_TOKEN);
  EXPECT_FALSE(on_disk.signed_out);

  // The pack list loads with the new token, in the gateway's order. A zero bad_signatures count
  // means every request carried a valid signature.
  ASSERT_TRUE(pump(app, [&] { return app.packs.size() == 2; }));
  EXPECT_EQ(app.packs[0].name, "alpha");
  EXPECT_EQ(app.packs[1].name, "beta");
  EXPECT_EQ(bad_signatures.load(), 0);

  // Neither the password nor the token reaches the console.
  std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.find(test::TEST_PASSWORD), std::string::npos);
  EXPECT_EQ(printed.find(test::TEST_TOKEN), std::string::npos);
}

TEST_F(SignInFlowTest, WrongCodeKeepsTheTwoFactorStepWithTheGatewayText) {
  LauncherApp app(tk, {"kelvoran-launcher"});
  app.login_input = test::TEST_LOGIN;
  app.password_input = test::TEST_PASSWORD;
  // This starts directly at the code step with a wrong code. The gateway's WRONG_CODE_MESSAGE must
  // become the error line while the step stays open with an emptied field.
  app.two_factor_pending = true;
  app.two_factor_code = "000000";
  start_two_factor(app);
  ASSERT_TRUE(pump(app, [&] { return !app.signing_in; }));
  EXPECT_TRUE(app.two_factor_pending);
  EXPECT_EQ(app.last_error, test::WRONG_CODE_MESSAGE);
  EXPECT_TRUE(app.two_factor_code.empty());
  EXPECT_EQ(app.page, Page::Login);
  EXPECT_FALSE(app.settings.saved_user);
}

TEST_F(SignInFlowTest, WrongPasswordShowsTheErrorLine) {
  LauncherApp app(tk, {"kelvoran-launcher"});
  app.login_input = test::TEST_LOGIN;
  app.password_input = "nope";
  start_sign_in(app);
  ASSERT_TRUE(pump(app, [&] { return !app.signing_in; }));
  // The gateway's message text is shown verbatim.
  EXPECT_EQ(app.last_error, "Неверный логин или пароль");
  EXPECT_FALSE(app.two_factor_pending);
}

// Every body is a 200 answer that the sign-in reader must fail on, so the error line starts with
// the parse prefix.
TEST_F(SignInFlowTest, MalformedSignInAnswersEndInTheParseText) {
  const char* answers[] = {
      R"({"data":{"uuid":"u","name":"n"}})",
      R"({"data":{"uuid":"u","name":["n"],"accessToken":"t"}})",
      R"({"data":null,"errors":[1]})",
      R"([null,null,null])",
      "{\"data\":",
  };
  LauncherApp app(tk, {"kelvoran-launcher"});
  for (const char* answer : answers) {
    SCOPED_TRACE(answer);
    // Each pass registers this case's answer for the sign-in route. The handler ignores the
    // request, so the login below does not matter.
    on_signed("POST", "/api/v1/integrations/auth/signin", [answer](const httplib::Request&, httplib::Response& res) {
      res.set_content(answer, "application/json");
    });
    app.login_input = "steve";
    app.password_input = "secret";
    start_sign_in(app);
    ASSERT_TRUE(pump(app, [&] { return !app.signing_in; }));
    ASSERT_TRUE(app.last_error);
    EXPECT_TRUE(app.last_error->starts_with("Ошибка разбора ответа: ")) << *app.last_error;
    EXPECT_EQ(app.page, Page::Login);
    EXPECT_FALSE(app.settings.saved_user);
  }
}

// A restart with a remembered account: what the token check answers decides
// whether the account stays.
TEST_F(SignInFlowTest, RestartChecksTheRememberedSession) {
  struct Case {
    const char* name;
    // This answer writes the gateway's reply; a null one means the case is run with no gateway at
    // all.
    std::function<void(httplib::Response&)> answer;  // none: no gateway at all
    bool stays;
  };
  const Case cases[] = {
      {"401", [](httplib::Response& r) { r.status = 401; }, false},
      {"400 with statusCode 401",
       [](httplib::Response& r) {
         r.status = 400;
         r.set_content(R"({"data":null,"statusCode":401})", "application/json");
       },
       false},
      {"500", [](httplib::Response& r) { r.status = 500; }, true},
      {"no response", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The account is written afresh each pass, because the failing passes erase it from the file.
    remember_account();
    gateway.clear_log();
    if (c.answer) {
      on_signed("POST", std::string(CHECK_TOKEN_PATH),
                [&](const httplib::Request&, httplib::Response& res) { c.answer(res); });
    } else {
      NetConfig cfg = *net_config();
      // Both gateway bases point at refused addresses, so the check gets no response at all.
      cfg.gateway_bases = {test::TestServer::refused_base(), test::TestServer::refused_base()};
      set_net_config(cfg);
    }
    // The pack list itself answers with packs so that only the check decides.
    LauncherApp app(tk, {"kelvoran-launcher"});
    // A remembered account opens straight on the library page, before any check answer arrives.
    EXPECT_EQ(app.page, Page::Library);
    if (c.stays) {
      if (c.answer) {
        // The 500 answer must be ignored: after the one check request settles, the packs still
        // load and the account stays.
        settle(app, CHECK_TOKEN_PATH, 1);
        ASSERT_TRUE(pump(app, [&] { return app.packs.size() == 2; }));
      } else {
        // With no gateway there is nothing to wait for, so 300 ms and one frame stand in for "the
        // check has failed".
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        app.process_events(tk);
      }
      EXPECT_EQ(app.page, Page::Library);
      ASSERT_TRUE(app.settings.saved_user);
      EXPECT_TRUE(saved_settings().saved_user);
      EXPECT_FALSE(app.last_error);
    } else {
      // A 401, or a 400 whose body carries statusCode 401, removes the account from memory and
      // from the file and returns to sign-in.
      ASSERT_TRUE(pump(app, [&] { return !app.settings.saved_user; }));
      EXPECT_EQ(app.page, Page::Login);
      EXPECT_EQ(app.last_error, SESSION_EXPIRED_TEXT);
      EXPECT_FALSE(saved_settings().saved_user);
    }
    // This restores the working gateway, because the no-response pass replaced it and later passes
    // need it.
    set_net_config([&] {
      NetConfig cfg = *net_config();
      cfg.gateway_bases = {gateway.base(), test::TestServer::refused_base()};
      return cfg;
    }());
  }
}

TEST_F(SignInFlowTest, ExpiredSessionDuringThePackListSendsThePlayerBackToSignIn) {
  remember_account();
  // The check answers with a player so the session holds; only the 401 from the pack list can end
  // it.
  on_signed("POST", std::string(CHECK_TOKEN_PATH), [](const httplib::Request&, httplib::Response& res) {
    res.set_content(test::player_json(), "application/json");
  });
  on_signed("GET", "/api/v1/profiles", [](const httplib::Request&, httplib::Response& res) { res.status = 401; });
  LauncherApp app(tk, {"kelvoran-launcher"});
  // preparing_client is set first, to show that the expiry also clears it.
  app.preparing_client = true;
  ASSERT_TRUE(pump(app, [&] { return app.page == Page::Login; }));
  EXPECT_FALSE(app.settings.saved_user);
  EXPECT_FALSE(app.preparing_client);
  EXPECT_EQ(app.last_error, SESSION_EXPIRED_TEXT);
}

TEST_F(SignInFlowTest, NewPackListKeepsOrResetsTheSelection) {
  LauncherApp app(tk, {"kelvoran-launcher"});
  // deliver sends ProfilesLoaded straight into the channel and runs one frame, bypassing the
  // network.
  auto deliver = [&](std::vector<std::string> names) {
    std::vector<ProfileItemDto> packs;
    for (auto& n : names) {
      ProfileItemDto pack;
      pack.name = n;
      pack.display_name = "Pack " + n;
      packs.push_back(std::move(pack));
    }
    AppEvent e{event::ProfilesLoaded{std::move(packs)}};
    ASSERT_TRUE(app.event_tx.try_send(std::move(e)));
    app.process_events(tk);
  };
  app.settings.selected_profile = "beta";
  deliver({"alpha", "beta", "gamma"});
  // "beta" is at index 1 in alpha, beta, gamma.
  EXPECT_EQ(app.selected_pack_index, 1u);
  deliver({"gamma", "alpha"});  // the remembered pack is gone
  // The remembered name is missing from the new list, so the selection falls back to 0.
  EXPECT_EQ(app.selected_pack_index, 0u);
  app.settings.selected_profile.reset();
  app.selected_pack_index = 2;
  deliver({"alpha"});  // nothing remembered, the old index is past the end
  // Index 2 is past a one-item list and nothing is remembered, so the selection is reset to 0.
  EXPECT_EQ(app.selected_pack_index, 0u);
}

TEST_F(SignInFlowTest, TwoFactorWordsOutsideASignInAreShownAsErrors) {
  LauncherApp app(tk, {"kelvoran-launcher"});
  app.preparing_client = true;
  // The text holds "2fa" but arrives as a Sync error outside any sign-in, so it must not open the
  // code step. It still ends preparing_client.
  AppEvent e{event::Error{"Синхронизация: файл 2fa.jar повреждён", ErrorSource::Sync}};
  ASSERT_TRUE(app.event_tx.try_send(std::move(e)));
  app.process_events(tk);
  EXPECT_FALSE(app.two_factor_pending);
  EXPECT_FALSE(app.preparing_client);
  EXPECT_EQ(app.last_error, "Синхронизация: файл 2fa.jar повреждён");
}

}  // namespace
}  // namespace kelvoran

namespace kelvoran {
namespace {

// The sign-in handler on its own: the account and the cleared sign-out mark
// reach the file; only the sign-in screens give way to the library.
TEST_F(SignInFlowTest, SignedInStoresTheAccountClearsSignedOutAndLeavesOtherPages) {
  // The file starts with signed_out set. Each pass saves it again because the handler below
  // overwrites it.
  LauncherSettings s;
  s.signed_out = true;
  ASSERT_TRUE(save_settings(s));
  ASSERT_TRUE(saved_settings().signed_out);

  // Each pair is a page before the event and the page expected after it: only Login and Register
  // move to Library.
  const std::pair<Page, Page> pages[] = {
      {Page::Settings, Page::Settings}, {Page::Mods, Page::Mods}, {Page::Account, Page::Account},
      {Page::Login, Page::Library},     {Page::Register, Page::Library}};
  for (const auto& [before, after] : pages) {
    SCOPED_TRACE(static_cast<int>(before));
    ASSERT_TRUE(save_settings(s));
    LauncherApp app(tk, {"kelvoran-launcher"});
    ASSERT_TRUE(app.settings.signed_out);
    app.page = before;
    app.two_factor_pending = true;
    app.signing_in = true;
    app.two_factor_code = "123";
    app.last_error = "old";
    // This sends one SignedIn carrying a texture URL. Every sign-in flag and the old error must be
    // cleared, and the full account, including texture_url, must be written.
    ASSERT_TRUE(app.event_tx.try_send(
        AppEvent{event::SignedIn{PlayerAuthDto{"u-9", "Alex", test::TEST_TOKEN, std::string("https://skins/alex.png")}}}));
    app.process_events(tk);
    EXPECT_EQ(app.page, after);
    EXPECT_FALSE(app.two_factor_pending);
    EXPECT_FALSE(app.signing_in);
    EXPECT_TRUE(app.two_factor_code.empty());
    EXPECT_FALSE(app.last_error);
    EXPECT_FALSE(app.settings.signed_out);
    LauncherSettings on_disk = saved_settings();
    EXPECT_FALSE(on_disk.signed_out);
    ASSERT_TRUE(on_disk.saved_user);
    EXPECT_EQ(on_disk.saved_user->uuid, "u-9");
    EXPECT_EQ(on_disk.saved_user->name, "Alex");
    EXPECT_EQ(on_disk.saved_user->access_token, test::TEST_TOKEN);
    EXPECT_EQ(on_disk.saved_user->texture_url, "https://skins/alex.png");
    // Each handled SignedIn also starts a pack-list load with the new token.
    ASSERT_TRUE(pump(app, [&] { return app.packs.size() == 2; }));
  }
}

}  // namespace
}  // namespace kelvoran
