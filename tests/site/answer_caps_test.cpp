// Answers are read into memory with a cap that fits their kind: a peer that sends an endless
// body costs that cap, not the general limit of the HTTP engine; and an answer within its cap
// made of many tiny items is refused before their records take memory.
#include "net/chat.hpp"
#include "net/manifest.hpp"
#include "net/mod_catalogue.hpp"
#include "net/news.hpp"
#include "net/profiles.hpp"
#include "net/server_status.hpp"
#include "net/skin_fetch.hpp"
#include "site_fixture.hpp"
#include "support/counting_heap.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kelvoran {
namespace {

using namespace std::chrono_literals;

using Outcome = std::expected<std::size_t, std::string>;  // records read, or the error

class AnswerCaps : public test::SiteTest {
 protected:
  struct Served {
    Outcome got;
    std::size_t peak = 0;      // heap taken while the run went, in bytes
    std::size_t requests = 0;  // to the path
  };
  // Runs one kind's request against a loopback peer that answers `body` at `path`
  // (the catalogue's version request names project "p" for `hash`).
  Served serve_and_run(const std::string& method, const std::string& path, std::string body, const std::string& hash,
                       const std::function<Outcome(ApiClient)>& run);
};

TEST_F(AnswerCaps, EndlessBodiesAreCutAtTheirKindsCap) {
  // Long time-outs: only the cap can end these requests early.
  configure([](NetConfig& cfg) {
    cfg.server_status_timeout = 20s;
    cfg.site_total_timeout = 20s;
    cfg.skin_total_timeout = 20s;
    cfg.api_total_timeout = 20s;
  });
  constexpr std::uint64_t MIB = 1 << 20;
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    std::function<void(ApiClient)> run;
    std::uint64_t most_sent = 8 * MIB;  // far below the engine's 64 MiB: the kind's cap and what the sockets hold
  } cases[] = {
      {"server status", "GET", std::string(SERVERS_PATH),
       [](ApiClient api) { test::run_sync(fetch_server_status(api.client, std::nullopt, std::nullopt)); }},
      {"chat", "GET", "/api/v1/chat/channels/c1/messages",
       [](ApiClient) { test::run_sync(fetch_chat_messages("token", "c1")); }},
      {"news", "GET", std::string(POSTS_PATH), [](ApiClient api) { test::run_sync(fetch_news(std::move(api))); }},
      {"skin", "GET", std::string(SKIN_API_PATH) + "Steve",
       [](ApiClient) { test::run_sync(fetch_skin("Steve", std::nullopt)); }},
      {"pack list", "GET", std::string(PROFILES_PATH),
       [](ApiClient api) { test::run_sync(fetch_pack_list(std::move(api), "token")); }, 16 * MIB},
      {"manifest", "POST", "/api/v1/profiles/info",
       [](ApiClient api) { test::run_sync(fetch_file_manifest(std::move(api), "P", "Steve", "uuid", "token", 4096)); },
       24 * MIB},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestServer endless;
    endless.reply("GET", std::string(PROBE_PATH), 200, "{}");
    configure([&](NetConfig& cfg) {
      cfg.site_bases[0] = endless.base();
      cfg.gateway_bases[0] = endless.base();
    });
    endless.endless_body(c.method, c.path);
    c.run(api());
    EXPECT_EQ(endless.count(c.path), 1u);
    EXPECT_LT(endless.endless_bytes_sent(), c.most_sent);
  }
}

// Serves `body` from one shared copy, so that the server adds nothing to the heap it is measured on.
void serve_shared(test::TestServer& server, const std::string& method, const std::string& path,
                  std::shared_ptr<const std::string> body) {
  server.on(method, path, [body](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_content_provider(body->size(), "application/json",
                             [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(body->data() + offset, std::min<std::size_t>(length, 64 * 1024));
                             });
  });
}

AnswerCaps::Served AnswerCaps::serve_and_run(const std::string& method, const std::string& path, std::string body,
                                             const std::string& hash, const std::function<Outcome(ApiClient)>& run) {
  test::TestServer peer;
  peer.reply("GET", std::string(PROBE_PATH), 200, "{}");
  configure([&](NetConfig& cfg) {
    cfg.site_bases[0] = peer.base();
    cfg.gateway_bases[0] = peer.base();
    cfg.modrinth_api_base = peer.base();
  });
  serve_shared(peer, method, path, std::make_shared<const std::string>(std::move(body)));
  // The catalogue asks for projects only after a version answer that names one.
  peer.reply("POST", "/version_files", 200, "{\"" + hash + R"(":{"project_id":"p"}})");
  const ApiClient client = api();
  Served served;
  served.peak = test::peak_during([&] { served.got = run(client); });
  served.requests = peer.count(path);
  return served;
}

// How many records a read gave, or its error.
template <class R>
Outcome outcome(const R& r) {
  if (!r) return std::unexpected(r.error());
  return r->size();
}

// "[0,0,...]" of about `bytes`: a list of a million tiny items where records are expected.
std::string zeros(std::size_t bytes) {
  std::string s = "[0";
  while (s.size() + 3 < bytes) s += ",0";
  return s + "]";
}

TEST_F(AnswerCaps, ManyTinyItemsAreRefusedBeforeTheirRecordsTakeMemory) {
  configure([](NetConfig& cfg) {
    cfg.api_total_timeout = 20s;
    cfg.site_total_timeout = 20s;
    cfg.catalogue_total_timeout = 20s;
  });
  constexpr std::size_t BODY = 2 << 20;  // the news cap; the chat's is half of it
  const std::string hash(40, 'a');
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    std::string body;
    std::function<Outcome(ApiClient)> run;
    std::string error;
  } cases[] = {
      {"manifest", "POST", "/api/v1/profiles/info", R"({"data":{"files":)" + zeros(BODY) + "}}",
       [&](ApiClient api) -> Outcome {
         auto r = test::run_sync(fetch_file_manifest(std::move(api), "P", "Steve", "uuid", "token", 4096));
         if (!r) return std::unexpected(r.error());
         return r->files.size();
       },
       "Ошибка разбора манифеста файлов: слишком много записей (больше 100000)"},
      {"pack list", "GET", std::string(PROFILES_PATH), R"({"data":)" + zeros(BODY) + "}",
       [&](ApiClient api) { return outcome(test::run_sync(fetch_pack_list(std::move(api), "token"))); },
       "Ошибка разбора профилей: слишком много записей (больше 10000)"},
      {"site news", "GET", std::string(POSTS_PATH), [&] {
         std::string s = "[{}";
         while (s.size() + 4 < BODY) s += ",{}";
         return s + "]";
       }(),
       [&](ApiClient api) { return outcome(test::run_sync(fetch_news(std::move(api)))); },
       std::string(NEWS_FAILED_TEXT)},
      {"gateway news", "GET", std::string(GATEWAY_NEWS_PATH), R"({"data":)" + zeros(BODY - 64) + "}",
       [&](ApiClient api) { return outcome(test::run_sync(fetch_news(std::move(api)))); },
       std::string(NEWS_FAILED_TEXT)},
      {"chat messages", "GET", "/api/v1/chat/channels/c1/messages",
       R"({"success":true,"data":)" + zeros(BODY / 2 - 64) + "}",
       [&](ApiClient) { return outcome(test::run_sync(fetch_chat_messages("token", "c1"))); },
       "слишком много записей (больше 20000)"},
      {"catalogue projects", "GET", "/projects", zeros(BODY),
       [&](ApiClient) { return outcome(test::run_sync(fetch_mod_metadata(mod_catalogue_client(), {hash}))); },
       "Каталог модов прислал неверный ответ: слишком много записей (больше 10000)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Served served = serve_and_run(c.method, c.path, std::move(c.body), hash, c.run);
    EXPECT_EQ(served.requests, 1u);
    ASSERT_FALSE(served.got) << *served.got << " records read";
    EXPECT_EQ(served.got.error(), c.error);
    // The body and little more; the records of a million items take over 100 MiB.
    EXPECT_LT(served.peak, 4 * BODY) << "peak heap in bytes";
  }
}

TEST_F(AnswerCaps, LongTokensAreRefusedWithTheKindsTextBeforeTheyAreCopied) {
  configure([](NetConfig& cfg) {
    cfg.api_total_timeout = 20s;
    cfg.site_total_timeout = 20s;
    cfg.catalogue_total_timeout = 20s;
  });
  const std::string hash(40, 'a');
  const std::string digits(2 << 20, '7');
  const std::string envelope_end = R"(,"status":"ok","statusCode":200,"message":null})";
  // Where the token starts: a number at its first digit, a string at its opening quote.
  const auto at_number = [](const std::string& before) {
    return " at line 1 column " + std::to_string(before.size() + 1);
  };
  const auto at_string = [](const std::string& before) {
    return " at line 1 column " + std::to_string(before.size());
  };
  const std::string long_number = "слишком длинное число (больше 64 знаков)";
  const std::string long_string = "слишком длинная строка (больше ";
  const std::string catalogue_lead = "Каталог модов прислал неверный ответ: ";
  const std::string manifest_head = R"({"data":{"files":[{"directory":"a","name":"a","size":)";
  const std::string pack_head = R"({"data":[{"name":"p","displayName":"P","iconBase64":")";
  const std::string chat_head = R"({"success":true,"data":[)";
  const std::string project_head = R"([{"id":"p","slug":"p","title":"P","description":")";
  auto packs = [&](ApiClient api) { return outcome(test::run_sync(fetch_pack_list(std::move(api), "token"))); };
  auto projects = [&](ApiClient) {
    return outcome(test::run_sync(fetch_mod_metadata(mod_catalogue_client(), {hash})));
  };
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    std::string body;
    std::function<Outcome(ApiClient)> run;
    Outcome expected;
  } cases[] = {
      {"manifest, a long number", "POST", "/api/v1/profiles/info", manifest_head + digits + "}]}}",
       [&](ApiClient api) -> Outcome {
         auto r = test::run_sync(fetch_file_manifest(std::move(api), "P", "Steve", "uuid", "token", 4096));
         if (!r) return std::unexpected(r.error());
         return r->files.size();
       },
       std::unexpected("Ошибка разбора манифеста файлов: " + long_number + at_number(manifest_head))},
      {"pack list, an icon over the limit", "GET", std::string(PROFILES_PATH),
       pack_head + std::string(5 << 20, 'A') + R"("}])" + envelope_end, packs,
       std::unexpected("Ошибка разбора профилей: " + long_string + "4194304 байт)" + at_string(pack_head))},
      // Real icons take tens of KiB.
      {"pack list, a large real icon", "GET", std::string(PROFILES_PATH),
       pack_head + std::string(256 << 10, 'A') + R"("}])" + envelope_end, packs, 1u},
      {"chat messages, a long number", "GET", "/api/v1/chat/channels/c1/messages",
       chat_head + std::string(512 << 10, '7') + "]}",
       [&](ApiClient) { return outcome(test::run_sync(fetch_chat_messages("token", "c1"))); },
       std::unexpected(long_number + at_number(chat_head))},
      {"catalogue projects, a long number", "GET", "/projects", "[" + digits + "]", projects,
       std::unexpected(catalogue_lead + long_number + at_number("["))},
      {"catalogue projects, a long description", "GET", "/projects",
       project_head + std::string(2 << 20, 'd') + R"(","categories":[],"additional_categories":[]}])", projects,
       std::unexpected(catalogue_lead + long_string + "1048576 байт)" + at_string(project_head))},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t body_size = c.body.size();
    const Served served = serve_and_run(c.method, c.path, std::move(c.body), hash, c.run);
    EXPECT_EQ(served.requests, 1u);
    EXPECT_EQ(served.got, c.expected);
    // The body and its records; the lexer's copies of a refused token and the texts quoting it took several times more.
    EXPECT_LT(served.peak, 2 * body_size + (1 << 20)) << "peak heap in bytes";
  }
}

}  // namespace
}  // namespace kelvoran
