/*
 * Checks make_api_client: trailing slashes are stripped from the base URL, the client gets a
 * 15-second connect timeout, a zero total timeout and an empty user agent, and a real request to a
 * local test server carries no User-Agent header.
 */
#include "net/api_client.hpp"

#include "net/net_config.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

TEST(MakeApiClient, TrailingSlashesRemovedAndFileStoreTimeouts) {
  // Every trailing slash is removed, not just one, while a path part such as "/api" is kept.
  EXPECT_EQ(make_api_client("https://gw.example//").base, "https://gw.example");
  EXPECT_EQ(make_api_client("https://gw.example/api/").base, "https://gw.example/api");
  EXPECT_EQ(make_api_client("https://gw.example").base, "https://gw.example");
  const auto c = make_api_client("http://x/").client;
  EXPECT_EQ(c.connect_timeout, std::chrono::seconds(15));
  EXPECT_EQ(c.total_timeout, std::chrono::milliseconds(0));
  EXPECT_TRUE(c.user_agent.empty());
}

// The net configuration is set before the server and client are made. The server's log then shows
// exactly one request, with no User-Agent header.
TEST(MakeApiClient, SendsNoUserAgentOfItsOwn) {
  set_net_config(test::loopback_net_config());
  test::TestServer server;
  server.reply("GET", "/api/v1/file/abc", 200, "body", "application/octet-stream");
  const FileStoreClient store = make_api_client(server.base() + "/");
  auto result = test::run_sync(store.client.get(store.base + "/api/v1/file/abc"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->body, "body");
  ASSERT_EQ(server.log().size(), 1u);
  EXPECT_FALSE(server.log()[0].header("User-Agent").has_value());
}

}  // namespace
}  // namespace kelvoran
