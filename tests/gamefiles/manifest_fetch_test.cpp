/*
 * Drives fetch_file_manifest against two local TestServer instances, listed as primary then mirror
 * gateway. The tests check the signed request it sends, the Russian text for each status and body,
 * transport failures, and failover when the primary refuses connections. USE_EU_MIRROR,
 * GATEWAY_SELECTION and the net config are process-wide, so the fixture resets them before and
 * after each test; otherwise one test's gateway choice would steer the next. Both servers answer
 * GET on PROBE_PATH with 200 and "{}" before any fetch is made.
 */
#include "net/manifest.hpp"

#include "net/gateway.hpp"
#include "net/net_config.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvoran {
namespace {

using namespace std::chrono_literals;
using test::run_sync;
using test::TestServer;

// The route that fetch_file_manifest POSTs to, relative to the chosen gateway base.
const std::string PATH = "/api/v1/profiles/info";
const std::string HASH = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
// One valid file record in object form, spliced into reply bodies.
const std::string FILE_JSON = R"({"directory":"game data/P/mods/a.jar","name":"a.jar","size":0,"hash":")" + HASH + R"("})";

class ManifestFetch : public ::testing::Test {
 protected:
  // The mirror flag and selection are cleared before the bases are installed, so the new config
  // starts from the primary.
  void SetUp() override {
    USE_EU_MIRROR.store(false);
    GATEWAY_SELECTION.reset_for_tests();
    primary.reply("GET", std::string(PROBE_PATH), 200, "{}");
    mirror.reply("GET", std::string(PROBE_PATH), 200, "{}");
    use_bases(primary.base(), mirror.base());
  }
  // Puts back the plain loopback config, dropping this test's gateway bases.
  void TearDown() override {
    USE_EU_MIRROR.store(false);
    GATEWAY_SELECTION.reset_for_tests();
    set_net_config(test::loopback_net_config());
  }
  // The first base is the primary and the second the mirror; tests swap in refused_base() to make
  // a gateway unreachable.
  void use_bases(std::string a, std::string b) {
    auto cfg = test::loopback_net_config();
    cfg.gateway_bases = {std::move(a), std::move(b)};
    set_net_config(cfg);
  }
  // A fresh ApiClient is built on each call with a fixed device id, which must come back as
  // X-HWID. run_sync blocks until the asynchronous fetch has a result.
  std::expected<ProfileReadInfoDto, std::string> fetch(std::string token = "token-1") {
    ApiClient api{api_http_client(), "device-0123456789abcdef0123456789abcdef"};
    return run_sync(fetch_file_manifest(api, "Pack1", "Steve", "uuid-1", std::move(token), 8192));
  }

  TestServer primary;
  TestServer mirror;
};

// The token is sent twice: inside the body and as the whole Authorization value, with no scheme
// word in front.
TEST_F(ManifestFetch, SignedRequestWithSortedBodyAndBareToken) {
  primary.reply("POST", PATH, 200,
                R"({"data":{"profileName":"Pack1","releativePath":"game data/Pack1","files":[)" + FILE_JSON + "]}}");
  auto info = fetch();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->releativePath, "game data/Pack1");
  ASSERT_EQ(info->files.size(), 1u);
  EXPECT_EQ(info->files[0].hash, HASH);

  // The last logged request is the POST, after any probe GETs the servers answered.
  auto log = primary.log();
  ASSERT_EQ(log.back().path, PATH);
  const auto& req = log.back();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.body,
            R"({"isFullScreen":false,"osArchitecture":"64","osType":"3","profileName":"Pack1","ramSize":8192,)"
            R"("userAccessToken":"token-1","userName":"Steve","userUuid":"uuid-1","windowHeight":600,"windowWidth":900})");
  EXPECT_EQ(req.header("Authorization"), "token-1");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.header("X-HWID"), "device-0123456789abcdef0123456789abcdef");
  // Only the presence of the signature header is checked, not its value.
  EXPECT_TRUE(req.header("X-Client-Signature"));
}

// The 401 and 403 texts come from the status alone, whatever the body. Any other non-2xx status
// gives "rejected" with its code and reason phrase. Any 2xx status, even 299, goes on to parsing,
// so an empty 204 body is a parse error. A null or missing data value means an empty manifest.
// Path checks run after parsing: a ".." path passes while a colon path is refused.
TEST_F(ManifestFetch, AnswersAndTheirTexts) {
  struct Case {
    int status;
    std::string body;
    std::string expected;  // empty: success
  };
  const std::vector<Case> cases = {
      {403, R"({"data":{}})",
       "Сервер отказал в доступе (403). Обновите лаунчер до последней версии или обратитесь в поддержку."},
      {401, R"({"data":{}})",
       "[session-dead] Сессия устарела или недействительна (401). Пожалуйста, войдите в аккаунт заново."},
      {404, "", "Сервер отклонил запрос файлов сборки (404 Not Found)"},
      {502, "{}", "Сервер отклонил запрос файлов сборки (502 Bad Gateway)"},
      {299, R"({"data":{}})", ""},
      {204, "", "Ошибка разбора манифеста файлов: error decoding response body"},
      {200, R"({"data":"text"})", "Ошибка разбора манифеста файлов: error decoding response body"},
      {200, R"({"data":{"files":[{"directory":"a","name":"a","size":1}]}})",
       "Ошибка разбора манифеста файлов: error decoding response body"},
      {200, R"({"data":null,"message":"x"})", "Манифест файлов пуст"},
      {200, "{}", "Манифест файлов пуст"},
      {200, R"({"data":{"files":[]}})", ""},
      {200, R"({"data":{"files":[{"directory":"../../x","name":"x","size":1,"hash":")" + HASH + R"("}]}})", ""},
      {200, R"({"data":{"files":[{"directory":"x/C:y","name":"x","size":1,"hash":")" + HASH + R"("}]}})",
       "Манифест файлов отклонён: недопустимый путь файла \"x/C:y\" (диск или поток в имени)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    primary.reply("POST", PATH, c.status, c.body);
    auto r = fetch();
    if (c.expected.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.expected);
    }
  }
}

// A body that stalls, or that ends before its full length, must be reported under the
// request-error prefix. It must not be fed to the JSON parser and called a decoding error.
TEST_F(ManifestFetch, BodyCutOffAfterTheHeadIsATransportFailure) {
  const std::string body = R"({"data":{"files":[)" + FILE_JSON + "]}}";
  // The body stops after its first bytes and the request's time-out ends it.
  primary.slow_body("POST", PATH, body, 16, std::chrono::milliseconds(0), 16);
  auto stalled = fetch();
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().rfind("Ошибка запроса файлов сборки: ", 0), 0u) << stalled.error();
  EXPECT_NE(stalled.error().find("timed out"), std::string::npos) << stalled.error();

  // The reply promises 100 more bytes than it delivers.
  primary.short_body("POST", PATH, body, body.size() + 100);
  auto cut = fetch();
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().rfind("Ошибка запроса файлов сборки: ", 0), 0u) << cut.error();
  EXPECT_EQ(cut.error().find("error decoding response body"), std::string::npos) << cut.error();
}

// A token containing a line break cannot be a header value, so Authorization is left out instead
// of failing the fetch.
TEST_F(ManifestFetch, TokenThatIsNoHeaderValueIsLeftOut) {
  primary.reply("POST", PATH, 200, R"({"data":{}})");
  ASSERT_TRUE(fetch("line\nbreak"));
  EXPECT_FALSE(primary.log().back().header("Authorization"));
  EXPECT_EQ(primary.count(PATH), 1u);  // the request itself still went out
}

// The primary refuses the connection, so the request goes to the mirror. The mirror's 401 becomes
// the session-dead error, and USE_EU_MIRROR stays set for later requests.
TEST_F(ManifestFetch, RefusedPrimaryFailsOverToTheMirror) {
  use_bases(TestServer::refused_base(), mirror.base());
  mirror.reply("POST", PATH, 401, "{}");
  auto r = fetch();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind(SESSION_DEAD_PREFIX, 0), 0u);
  EXPECT_TRUE(USE_EU_MIRROR.load());
}

// With every base refused, the error begins with the send failure and the full URL tried, base
// plus route.
TEST_F(ManifestFetch, SendFailureNamesTheAddress) {
  const std::string refused = TestServer::refused_base();
  use_bases(refused, refused);
  auto r = fetch();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Ошибка запроса файлов сборки: error sending request for url (" + refused + PATH + ")", 0),
            0u)
      << r.error();
}

}  // namespace
}  // namespace kelvoran
