// Answers of a few kilobytes are read into memory with a cap that fits their kind: a site that
// sends an endless body costs that cap, not the general limit of the HTTP engine.
#include "net/chat.hpp"
#include "net/news.hpp"
#include "net/server_status.hpp"
#include "net/skin_fetch.hpp"
#include "site_fixture.hpp"

#include <chrono>
#include <functional>
#include <string>

namespace kelvoran {
namespace {

using namespace std::chrono_literals;

class AnswerCaps : public test::SiteTest {};

TEST_F(AnswerCaps, EndlessBodiesAreCutAtTheirKindsCap) {
  // Long time-outs: only the cap can end these requests early.
  configure([](NetConfig& cfg) {
    cfg.server_status_timeout = 20s;
    cfg.site_total_timeout = 20s;
    cfg.skin_total_timeout = 20s;
  });
  struct Case {
    const char* name;
    std::string path;
    std::function<void(ApiClient)> run;
  } cases[] = {
      {"server status", std::string(SERVERS_PATH),
       [](ApiClient api) { test::run_sync(fetch_server_status(api.client, std::nullopt, std::nullopt)); }},
      {"chat", "/api/v1/chat/channels/c1/messages",
       [](ApiClient) { test::run_sync(fetch_chat_messages("token", "c1")); }},
      {"news", std::string(POSTS_PATH), [](ApiClient api) { test::run_sync(fetch_news(std::move(api))); }},
      {"skin", std::string(SKIN_API_PATH) + "Steve",
       [](ApiClient) { test::run_sync(fetch_skin("Steve", std::nullopt)); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestServer endless;
    configure([&](NetConfig& cfg) { cfg.site_bases[0] = endless.base(); });
    endless.endless_body("GET", c.path);
    c.run(api());
    EXPECT_EQ(endless.count(c.path), 1u);
    // Far below the engine's 64 MiB: the kind's cap and what the sockets hold.
    EXPECT_LT(endless.endless_bytes_sent(), 8u << 20);
  }
}

}  // namespace
}  // namespace kelvoran
