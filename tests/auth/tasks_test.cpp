// The sign-in, session-check and pack-list tasks against a loopback gateway that
// verifies request signatures, observed through the app event channel.
#include "gateway_fixture.hpp"

#include "net/auth.hpp"
#include "net/gateway.hpp"
#include "net/http.hpp"
#include "net/profiles.hpp"
#include "net/security.hpp"
#include "net/session_check.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kelvoran {
namespace {

using test::GatewayTest;

// The one event of the given kind that the task sent (a copy).
template <class E>
E only_event(const std::vector<AppEvent>& events) {
  // This requires exactly one event of kind E. On a mismatch it reports the first event's variant
  // index (-1 when there are none) and returns a default E, so the caller's own checks still run.
  EXPECT_EQ(events.size(), 1u);
  if (events.size() != 1 || !std::holds_alternative<E>(events.front())) {
    ADD_FAILURE() << "event kind " << (events.empty() ? -1 : static_cast<int>(events.front().index()));
    return E{};
  }
  return std::get<E>(events.front());
}

// This copies the characters into bytes for comparison with SkinLoaded.png.
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// A token-check answer with this status and a player whose texture address is
// the site's "/textures/steve.png".
test::TestServer::Handler answer_with_texture(const test::TestServer& site, int status) {
  // The texture URL points at the given site server, so fetches of it can be counted there.
  return [url = site.url("/textures/steve.png"), status](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    nlohmann::json p = {{"uuid", "u"}, {"name", "n"}, {"accessToken", "t"}, {"textureSkinUrl", url}};
    res.set_content(nlohmann::json{{"data", p}}.dump(), "application/json");
  };
}

TEST_F(GatewayTest, TwoStepSignInSendsTheCredentialsIntact) {
  // The first step sends no code and gets the gateway's two-factor message, so exactly one
  // TwoFactorRequired is expected.
  test::run_sync(login_task(api(), test::TEST_LOGIN, test::TEST_PASSWORD, channel.first));
  only_event<event::TwoFactorRequired>(drain());

  test::run_sync(two_factor_task(api(), test::TEST_LOGIN, test::TEST_PASSWORD, test::TEST_CODE, channel.first));
  const auto signed_in = only_event<event::SignedIn>(drain());
  EXPECT_EQ(signed_in.account.uuid, "u-1");
  EXPECT_EQ(signed_in.account.name, "Steve");
  EXPECT_EQ(signed_in.account.accessToken, test::TEST_TOKEN);
  // The player comes from player_json, whose textureSkinUrl is null.
  EXPECT_FALSE(signed_in.account.textureSkinUrl);

  auto log = gateway.log();
  std::vector<test::LoggedRequest> sign_ins;
  for (auto& r : log)
    if (r.path == SIGN_IN_PATH) sign_ins.push_back(r);
  ASSERT_EQ(sign_ins.size(), 2u);
  // The second body must match sign_in_body byte for byte. The first body is parsed to show the
  // Unicode, quote and backslash in the credentials arrived intact.
  EXPECT_EQ(sign_ins[1].body, sign_in_body(test::TEST_LOGIN, test::TEST_PASSWORD, test::TEST_CODE));
  auto body = nlohmann::json::parse(sign_ins[0].body);
  EXPECT_EQ(body["login"], test::TEST_LOGIN);
  EXPECT_EQ(body["password"], test::TEST_PASSWORD);
  EXPECT_EQ(sign_ins[0].header("Content-Type"), "application/json");
  EXPECT_EQ(bad_signatures.load(), 0);
}

TEST_F(GatewayTest, WrongCodeFailsTheSecondStepWithTheGatewayText) {
  test::run_sync(two_factor_task(api(), test::TEST_LOGIN, test::TEST_PASSWORD, "000000", channel.first));
  EXPECT_EQ(only_event<event::TwoFactorFailed>(drain()).text, test::WRONG_CODE_MESSAGE);
}

TEST_F(GatewayTest, GatewayRejectsAForgedSignature) {
  ApiClient client = api();
  HttpHeaders headers = signed_headers(client.device_id);
  for (auto& [name, value] : headers)
    if (name == "X-Client-Signature") value.back() = value.back() == '0' ? '1' : '0';
  HttpRequest request;
  request.method = "POST";
  request.url = gateway.url(SIGN_IN_PATH);
  request.headers = headers;
  request.body = sign_in_body("a", "b", "");
  // The transport succeeds; the rejection is a 403 status, and the gateway counts one bad
  // signature.
  auto result = test::run_sync(client.client.send(request));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 403);
  EXPECT_EQ(bad_signatures.load(), 1);
}

TEST_F(GatewayTest, SignInAnswersBecomeTheirTexts) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> failure;  // none: signed in
    bool prefix_only = false;
  };
  // A 403 gives a fixed text whatever the body. A 401 or 500 with a readable player still signs
  // in. Null or missing data without a message gives the wrong-password text. An empty message
  // stays empty, and a 400 message is passed through. Unreadable envelopes (HTML, bad fields, a
  // string statusCode, duplicate keys, an empty body) get the parse prefix plus detail.
  const Case cases[] = {
      {403, test::player_json(), "Ошибка 403: Доступ заблокирован сервером."},
      {401, test::player_json(), std::nullopt},
      {500, test::player_json(), std::nullopt},
      {200, R"({"data":null})", "Неверный логин или пароль"},
      {200, R"({"status":"x"})", "Неверный логин или пароль"},
      {200, R"({"data":null,"message":""})", ""},
      {400, R"({"data":null,"message":"Аккаунт заблокирован"})", "Аккаунт заблокирован"},
      {200, "<html>oops</html>", "Ошибка разбора ответа: ", true},
      {200, R"({"data":{"uuid":"u","name":"n"}})", "Ошибка разбора ответа: ", true},
      {200, R"({"data":{"uuid":5,"name":"n","accessToken":"t"}})", "Ошибка разбора ответа: ", true},
      {200, R"({"data":null,"errors":null})", "Ошибка разбора ответа: ", true},
      {200, R"({"data":null,"statusCode":"401"})", "Ошибка разбора ответа: ", true},
      {200, R"({"data":null,"message":"a","message":"b"})", "Ошибка разбора ответа: ", true},
      {200, "", "Ошибка разбора ответа: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Each pass registers this case's answer for the route; c is captured by reference and lives
    // for the whole call.
    on_signed("POST", std::string(SIGN_IN_PATH), [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    // sign_in alone returns either the player or the failure text, with no event channel.
    auto result = test::run_sync(sign_in(api(), "login", "password", ""));
    if (!c.failure) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->accessToken, test::TEST_TOKEN);
    } else {
      ASSERT_FALSE(result);
      if (c.prefix_only) {
        EXPECT_TRUE(result.error().starts_with(*c.failure)) << result.error();
        EXPECT_GT(result.error().size(), c.failure->size());
      } else {
        EXPECT_EQ(result.error(), *c.failure);
      }
    }
  }
}

TEST_F(GatewayTest, SignInWithoutAGatewayIsANetworkError) {
  NetConfig cfg = *net_config();
  // Both bases are refused, so the failure is a network one, not a parse error.
  cfg.gateway_bases = {test::TestServer::refused_base(), test::TestServer::refused_base()};
  set_net_config(cfg);
  auto result = test::run_sync(sign_in(api(), "login", "password", ""));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Ошибка сети при входе: ")) << result.error();
}

TEST_F(GatewayTest, FirstStepSortsFailuresByTheirWords) {
  struct Case {
    std::string message;
    bool two_factor;
  };
  // First-step failures are sorted by is_two_factor_text. Two-factor wording gives
  // TwoFactorRequired; any other message becomes an Error with the gateway's text.
  const Case cases[] = {
      {"Неверный логин или пароль", false},
      {"Введите Код Из Приложения", true},
      {"only 2Fa mentioned", false},
      {"need 2fa", true},
  };
  for (const auto& c : cases) {
    on_signed("POST", std::string(SIGN_IN_PATH), [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(nlohmann::json{{"data", nullptr}, {"message", c.message}}.dump(), "application/json");
    });
    test::run_sync(login_task(api(), "login", "password", channel.first));
    auto events = drain();
    if (c.two_factor) {
      only_event<event::TwoFactorRequired>(events);
    } else {
      EXPECT_EQ(only_event<event::Error>(events).text, c.message);
    }
  }
}

// ---------------------------------------------------------------- session check

struct TokenCase {
  const char* name;
  int status;
  std::string body;
  // This holds the SessionExpired text, if the case expects one.
  std::optional<std::string> expired;  // SessionExpired text, if any
  std::string log_text;                // what the standard-error line carries ("" for success)
};

TEST_F(GatewayTest, TokenCheckOutcomesFollowTheStatus) {
  // Only a 401, or a 400 whose body has the number 401 as statusCode, ends the session; the 400
  // case ignores what data holds. Other statuses, and 200 answers without usable data, only log.
  // The log line never contains the token.
  const TokenCase cases[] = {
      {"401", 401, test::player_json(), "[session-dead] Сессия недействительна (код 401)",
       "[session-dead] Сессия недействительна (код 401)"},
      {"400 with statusCode 401", 400, R"({"data":{"any":[1,2]},"statusCode":401})",
       "[session-dead] Сессия недействительна (код 400)", "[session-dead] Сессия недействительна (код 400)"},
      {"400 html", 400, "<html/>", std::nullopt, "Сервер отклонил проверку сессии (код 400)"},
      {"400 other code", 400, R"({"statusCode":403})", std::nullopt, "Сервер отклонил проверку сессии (код 400)"},
      {"403", 403, test::player_json(), std::nullopt, "Сервер отклонил проверку сессии (код 403)"},
      {"500", 500, test::player_json(), std::nullopt, "Сервер отклонил проверку сессии (код 500)"},
      {"200 without data", 200, R"({"data":null})", std::nullopt, "Сервер не вернул данные сессии"},
      {"200 wrong kinds", 200, R"({"data":{"uuid":"u","name":1,"accessToken":"t"}})", std::nullopt,
       "Ошибка разбора ответа сессии: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    on_signed("POST", std::string(CHECK_TOKEN_PATH), [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    testing::internal::CaptureStderr();
    // "u-remembered" is the uuid the launcher already holds for the account.
    test::run_sync(check_session("Steve", test::TEST_TOKEN, "u-remembered", api(), channel.first));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Session check error on startup: " + c.log_text), std::string::npos) << err;
    EXPECT_EQ(err.find(test::TEST_TOKEN), std::string::npos);
    auto events = drain();
    if (c.expired) {
      EXPECT_EQ(only_event<event::SessionExpired>(events).text, *c.expired);
    } else {
      EXPECT_TRUE(events.empty()) << events.size();
    }
  }
}

// With no gateway the check only logs. No event is sent, so the remembered account stays.
TEST_F(GatewayTest, TokenCheckWithoutGatewayOnlyLogs) {
  NetConfig cfg = *net_config();
  cfg.gateway_bases = {test::TestServer::refused_base(), test::TestServer::refused_base()};
  set_net_config(cfg);
  testing::internal::CaptureStderr();
  test::run_sync(check_session("Steve", test::TEST_TOKEN, "u", api(), channel.first));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Session check error on startup: Сбой проверки токена: "), std::string::npos) << err;
  EXPECT_TRUE(drain().empty());
}

TEST_F(GatewayTest, ConfirmedSessionKeepsTheRememberedUuidAndSendsTheSiteSkinFirst) {
  // The 2048-byte PNG from the second site is the skin that should arrive.
  const std::string png(2048, 'P');
  site.reply("GET", "/api/skin-api/skins/*", 404, "<html>no</html>", "text/html");
  site_eu.reply("GET", "/api/skin-api/skins/*", 200, png, "image/png");
  on_signed("POST", std::string(CHECK_TOKEN_PATH), [](const httplib::Request& req, httplib::Response& res) {
    // The check body is exactly {"accessToken":"<token>"}.
    EXPECT_EQ(req.body, std::string(R"({"accessToken":")") + test::TEST_TOKEN + "\"}");
    res.set_content(R"({"data":{"uuid":"","name":"Steve2","accessToken":"fresh","textureSkinUrl":null}})",
                    "application/json");
  });
  // The blank and the # in the name are percent-encoded into the skin path. The first site answers
  // 404, so the second site's PNG is used.
  test::run_sync(check_session("St eve#", test::TEST_TOKEN, "u-remembered", api(), channel.first));
  auto events = drain();
  ASSERT_EQ(events.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<event::SkinLoaded>(events[0]));
  EXPECT_EQ(std::get<event::SkinLoaded>(events[0]).png, bytes_of(png));
  ASSERT_TRUE(std::holds_alternative<event::SignedIn>(events[1]));
  const auto& account = std::get<event::SignedIn>(events[1]).account;
  // The answer's uuid is empty, so the remembered uuid is kept, while the name and token come from
  // the answer.
  EXPECT_EQ(account.uuid, "u-remembered");
  EXPECT_EQ(account.name, "Steve2");
  EXPECT_EQ(account.accessToken, "fresh");
  ASSERT_EQ(site.log().size(), 1u);
  EXPECT_EQ(site.log()[0].target, "/api/skin-api/skins/St%20eve%23");
  // The storage server is never asked, because a skin was already found.
  EXPECT_EQ(storage.log().size(), 0u);
}

TEST_F(GatewayTest, ShortSkinBodiesFallBackToTheTextureAddress) {
  const std::string stub(100, 's');
  // 100-byte bodies are too short on all three skin servers, so the lookup falls back to the
  // texture URL.
  for (auto* s : {&site, &site_eu, &storage}) s->reply("GET", "/api/skin-api/skins/*", 200, stub, "image/png");
  site.reply("GET", "/textures/steve.png", 404, "<html>missing</html>", "text/html");
  on_signed("POST", std::string(CHECK_TOKEN_PATH), answer_with_texture(site, 200));
  test::run_sync(check_session("Steve", test::TEST_TOKEN, "u", api(), channel.first));
  auto events = drain();
  ASSERT_EQ(events.size(), 2u);
  // Here SignedIn comes first and the texture body follows. Its 404 HTML bytes are still sent,
  // with skin left empty.
  ASSERT_TRUE(std::holds_alternative<event::SignedIn>(events[0]));
  ASSERT_TRUE(std::holds_alternative<event::SkinLoaded>(events[1]));
  EXPECT_EQ(std::get<event::SkinLoaded>(events[1]).png, bytes_of("<html>missing</html>"));
  EXPECT_FALSE(std::get<event::SkinLoaded>(events[1]).skin);  // no picture: the UI drops it undecoded
}

// A long JSON text is a skin body like any other: the lookup ends with it, and
// the texture address of the answer is then never asked (one skin event at most).
TEST_F(GatewayTest, FirstLongSkinBodyEndsTheLookupAndNoTextureFollows) {
  // The JSON framing takes 11 bytes, so this body is exactly 2048 bytes long, the same size the
  // PNG case accepted.
  std::string json = R"({"skin":")" + std::string(2048 - 11, 'j') + R"("})";
  ASSERT_EQ(json.size(), 2048u);
  site.reply("GET", "/api/skin-api/skins/*", 200, json, "application/json");
  for (auto* s : {&site_eu, &storage}) s->reply("GET", "/api/skin-api/skins/*", 200, std::string(4096, 'P'), "image/png");
  site.reply("GET", "/textures/steve.png", 200, std::string(4096, 'T'), "image/png");
  on_signed("POST", std::string(CHECK_TOKEN_PATH), answer_with_texture(site, 200));
  test::run_sync(check_session("Steve", test::TEST_TOKEN, "u", api(), channel.first));
  auto events = drain();
  ASSERT_EQ(events.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<event::SkinLoaded>(events[0]));
  EXPECT_EQ(std::get<event::SkinLoaded>(events[0]).png, bytes_of(json));
  EXPECT_TRUE(std::holds_alternative<event::SignedIn>(events[1]));
  // The first server's long body ends the lookup, so the other servers and the texture URL are
  // never asked.
  EXPECT_EQ(site.count("/textures/steve.png"), 0u);
  EXPECT_EQ(site.log().size(), 1u);
  EXPECT_TRUE(site_eu.log().empty());
  EXPECT_TRUE(storage.log().empty());
}

// A dead session's answer is not read: its texture address is never fetched.
TEST_F(GatewayTest, DeadSessionFetchesNoTexture) {
  for (auto* s : {&site, &site_eu, &storage}) s->reply("GET", "/api/skin-api/skins/*", 200, std::string(100, 's'), "image/png");
  site.reply("GET", "/textures/steve.png", 200, std::string(4096, 'T'), "image/png");
  // The 401 answer carries a texture URL, which must be ignored.
  on_signed("POST", std::string(CHECK_TOKEN_PATH), answer_with_texture(site, 401));
  testing::internal::CaptureStderr();
  test::run_sync(check_session("Steve", test::TEST_TOKEN, "u", api(), channel.first));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(only_event<event::SessionExpired>(drain()).text, "[session-dead] Сессия недействительна (код 401)");
  EXPECT_EQ(site.count("/textures/steve.png"), 0u);
}

TEST_F(GatewayTest, SilentSkinSiteDoesNotHoldTheSessionCheck) {
  NetConfig cfg = *net_config();
  // Short site time-outs bound the wait on the hanging skin servers.
  cfg.site_connect_timeout = std::chrono::milliseconds(300);
  cfg.site_total_timeout = std::chrono::milliseconds(300);
  set_net_config(cfg);
  // Every skin server hangs, yet the check must still return and report the expiry.
  for (auto* s : {&site, &site_eu, &storage}) s->hang("GET", "/api/skin-api/skins/*");
  on_signed("POST", std::string(CHECK_TOKEN_PATH), [](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
  });
  test::run_sync(check_session("Steve", test::TEST_TOKEN, "u", api(), channel.first));
  only_event<event::SessionExpired>(drain());
  for (auto* s : {&site, &site_eu, &storage}) s->stop();
}

// ---------------------------------------------------------------- pack list

TEST_F(GatewayTest, PackListOutcomes) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    size_t packs;                        // ProfilesLoaded with this many packs (0: none)
    std::optional<std::string> expired;  // SessionExpired text
    std::string log_text;                // expected in the standard-error line, "" for none
  };
  // A 500 with a readable list still loads. An empty list or null data sends nothing and logs
  // nothing. A 401 ends the session, while a 403 only logs. Parse failures log with detail. Bad
  // bytes in a member no record knows are skipped, but in a display name they fail at column 38,
  // right after the 37-byte prefix.
  const Case cases[] = {
      {"200 two packs", 200, test::packs_json({"a", "b"}), 2, std::nullopt, ""},
      {"500 with packs", 500, test::packs_json({"a", "b"}), 2, std::nullopt, ""},
      {"empty list", 200, R"({"data":[]})", 0, std::nullopt, ""},
      {"null data", 200, R"({"data":null,"message":"..."})", 0, std::nullopt, ""},
      {"401", 401, test::packs_json({"a"}), 0, "[session-dead] Сессия устарела (401)",
       "Profiles fetch error: [session-dead] Сессия устарела (401)"},
      {"403", 403, test::packs_json({"a"}), 0, std::nullopt,
       "Profiles fetch error: Сервер отказал в доступе (403). Обновите лаунчер до последней версии."},
      {"html", 200, "<html>", 0, std::nullopt, "Profiles fetch error: Ошибка разбора профилей: "},
      {"missing display name", 200, R"({"data":[{"name":"a"}]})", 0, std::nullopt,
       "Profiles fetch error: Ошибка разбора профилей: "},
      {"bytes not UTF-8 in a member no record knows", 200,
       "{\"data\":[{\"name\":\"a\",\"display_name\":\"A\",\"notes\":\"\xFF\xFE\"}]}", 1, std::nullopt, ""},
      {"the same bytes in a display name", 200, "{\"data\":[{\"name\":\"a\",\"display_name\":\"\xFF\xFE\"}]}", 0,
       std::nullopt, "Profiles fetch error: Ошибка разбора профилей: invalid unicode code point at line 1 column 38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    on_signed("GET", std::string(PROFILES_PATH), [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    testing::internal::CaptureStderr();
    test::run_sync(load_profiles(api(), test::TEST_TOKEN, channel.first));
    std::string err = testing::internal::GetCapturedStderr();
    if (c.log_text.empty()) {
      EXPECT_EQ(err.find("Profiles fetch error"), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find(c.log_text), std::string::npos) << err;
    }
    auto events = drain();
    // packs is checked first; no case has both packs and expired.
    if (c.packs) {
      EXPECT_EQ(only_event<event::ProfilesLoaded>(events).packs.size(), c.packs);
    } else if (c.expired) {
      EXPECT_EQ(only_event<event::SessionExpired>(events).text, *c.expired);
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
}

TEST_F(GatewayTest, PackListCarriesTheBearerTokenUnlessItIsNoHeaderValue) {
  test::run_sync(load_profiles(api(), test::TEST_TOKEN, channel.first));
  EXPECT_EQ(only_event<event::ProfilesLoaded>(drain()).packs.size(), 2u);
  gateway.clear_log();
  // A token containing a newline cannot be a header value, so the request goes without
  // Authorization. The default route then answers 401 and the session ends.
  test::run_sync(load_profiles(api(), "bad\ntoken", channel.first));
  auto log = gateway.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_FALSE(log[0].header("Authorization"));
  EXPECT_EQ(only_event<event::SessionExpired>(drain()).text, "[session-dead] Сессия устарела (401)");
}

// ---------------------------------------------------------------- bodies cut off

TEST_F(GatewayTest, BodiesCutOffAfterTheHeadAreNetworkFailuresNotParseErrors) {
  struct Case {
    const char* name;
    std::string_view path;
    std::string body;
    std::string network_text;  // the call's text for a failed request
    std::function<std::expected<std::string, std::string>()> call;
  };
  // This reduces each result to "ok" or its error text, so the three calls with different result
  // types share one function type.
  auto done = [](auto result) -> std::expected<std::string, std::string> {
    if (!result) return std::unexpected(result.error());
    return std::string("ok");
  };
  const Case cases[] = {
      {"sign-in", SIGN_IN_PATH, test::player_json(), "Ошибка сети при входе: ",
       [&] { return done(test::run_sync(sign_in(api(), "login", "password", ""))); }},
      {"session check", CHECK_TOKEN_PATH, test::player_json(), "Сбой проверки токена: ",
       [&] { return done(test::run_sync(check_token(api(), test::TEST_TOKEN))); }},
      {"pack list", PROFILES_PATH, test::packs_json({"a", "b"}), "Ошибка загрузки профилей: ",
       [&] { return done(test::run_sync(fetch_pack_list(api(), test::TEST_TOKEN))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pack list is fetched with GET; sign-in and the token check use POST.
    const std::string method = c.path == PROFILES_PATH ? "GET" : "POST";
    // Stalled after a few bytes until the request's time-out, then a body that closes short of its length.
    gateway.slow_body(method, std::string(c.path), c.body, 8, std::chrono::milliseconds(0), 8);
    auto stalled = c.call();
    ASSERT_FALSE(stalled);
    // rfind(text, 0) == 0 checks that the error starts with the call's network text.
    EXPECT_EQ(stalled.error().rfind(c.network_text, 0), 0u) << stalled.error();
    EXPECT_NE(stalled.error().find("timed out"), std::string::npos) << stalled.error();

    // The answer advertises 100 bytes more than it sends and then closes. This must be a network
    // failure, and the text must not contain the parse wording "разбора".
    gateway.short_body(method, std::string(c.path), c.body, c.body.size() + 100);
    auto cut = c.call();
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().rfind(c.network_text, 0), 0u) << cut.error();
    EXPECT_EQ(cut.error().find("разбора"), std::string::npos) << cut.error();
  }
}

}  // namespace
}  // namespace kelvoran
