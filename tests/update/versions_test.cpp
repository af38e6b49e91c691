// Version parts, their comparison, the release-list readers and the start-up
// check against a loopback gateway.
#include "game/updater.hpp"

#include "net/gateway.hpp"
#include "net/net_config.hpp"
#include "support/sockets.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvoran {
namespace {

using namespace std::chrono_literals;
using test::run_sync;
using test::TestServer;
using Parts = std::vector<std::uint32_t>;

TEST(VersionParts, PiecesAreTrimmedSignedOrSkipped) {
  struct Case {
    const char* text;
    Parts parts;
  } cases[] = {
      {"2026.12.3", {2026, 12, 3}},
      {"2026.12.03", {2026, 12, 3}},
      {"2026.12.3-beta", {2026, 12}},
      {"v2027.1", {1}},
      {" 2026 . 12 . 4 ", {2026, 12, 4}},
      {"2026\t.\n12\u00a0.\u30004", {2026, 12, 4}},  // Unicode white space too
      {"+7.+0.1", {7, 0, 1}},
      {"++7.-1.+.+-1", {}},
      {"4294967295.4294967296.99999999999999999999", {4294967295u}},
      {"1..2...", {1, 2}},
      {"", {}},
      {".", {}},
      {"1 2.3", {3}},  // a space inside a piece is not trimmed away
      {"0x10.1e3.١٢", {}},  // no hex, exponents or other digits
      {"٣.3", {3}},
  };
  // Each text is split on dots. A piece is trimmed of white space (Unicode spaces included), may
  // carry one leading '+', and must be ASCII decimal digits fitting in 32 bits; otherwise it is
  // dropped without ending the list. So "2026.12.3-beta" keeps {2026, 12} and "v2027.1" keeps {1}.
  for (const auto& c : cases) EXPECT_EQ(parse_version_parts(c.text), c.parts) << '"' << c.text << '"';
}

TEST(VersionParts, OfferedOnlyWhenStrictlyGreater) {
  struct Case {
    const char* version;
    bool offered;
  } cases[] = {
      {"2026.12.4", true},     {"2026.13", true},        {"2027", true},        {"2026.12.3.1", true},
      {"2026.12.3.0", true},   {" 2026 . 12 . 4 ", true}, {"2026.12.3", false}, {"2026.12.03", false},
      {"2026.12", false},      {"2026.12.2", false},     {"2025.99.99", false}, {"2026.12.3-beta", false},
      {"v2027.1", false},      {"", false},              {"abc", false},        {"4294967296.1", false},
      {"2026.12.4294967295", true},
  };
  // The cases put the running build at 2026.12.3 in part order: one more part, even a zero, is
  // newer. A version whose pieces were dropped ("v2027.1" and "4294967296.1" both read as {1}) is
  // older.
  for (const auto& c : cases) {
    LauncherVersionResponse list;
    // Only the "win-x64" entry is looked at; it gets guid "g" and this version, with title and
    // description left empty.
    list.data["win-x64"] = PlatformBuildDto{"g", c.version, std::nullopt, std::nullopt};
    EXPECT_EQ(newer_release(list).has_value(), c.offered) << '"' << c.version << '"';
  }
  // Parts compare element by element, a shorter prefix being less, so 1.2 < 1.2.0; leading zeros
  // vanish in parsing, so 1.02 equals 1.2.
  EXPECT_EQ(compare_versions("1.2", "1.2.0"), std::strong_ordering::less);
  EXPECT_EQ(compare_versions("1.02", "1.2"), std::strong_ordering::equal);
}

TEST(ReleaseList, ReadersAcceptWhatTheGatewaySendsAndNothingElse) {
  struct Case {
    const char* body;
    bool readable;
    const char* offered_guid;  // nullptr: no offer
  } cases[] = {
      {R"({"data":{"win-x64":{"guid":"g1","version":"2027.1"}}})", true, "g1"},
      {R"({"data":{"win-x64":{"version":"2027.1","guid":"g1","title":null,"description":"d","extra":[1]}},"x":1})",
       true, "g1"},
      {R"({"data":{"win-x64":{"guid":"g1","version":"2027.1"},"win-x64":{"guid":"g2","version":"2028"}}})", true,
       "g2"},
      {R"({"data":{"win-x64":{"guid":"g2","version":"2028"},"win-x64":{"guid":"g1","version":"1.0"}}})", true,
       nullptr},
      {R"({"data":{"linux-x64":{"guid":"g1","version":"2099"},"WIN-X64":{"guid":"g1","version":"2099"}}})", true,
       nullptr},
      {R"({})", true, nullptr},
      {R"({"status":"ok"})", true, nullptr},
      {R"({"data":{}})", true, nullptr},
      {R"({"data":{"win-x64":["g3","2027.2",null,null]}})", true, "g3"},
      {R"({"data":{"win-x64":{"version":"2027.1"}}})", false, nullptr},
      {R"({"data":{"win-x64":{"guid":"g1"}}})", false, nullptr},
      {R"({"data":{"win-x64":{"guid":"g1","version":"2027","guid":"g2"}}})", false, nullptr},
      {R"({"data":{"win-x64":{"guid":"g1","version":2027}}})", false, nullptr},
      {R"({"data":{"other":{"guid":"g1"},"win-x64":{"guid":"g1","version":"2027"}}})", false, nullptr},
      {R"({"data":null})", false, nullptr},
      {R"({"data":[]})", false, nullptr},
      {R"({"data":{},"data":{}})", false, nullptr},
      {R"([])", true, nullptr},  // the array form with every field left out
      {R"(not json)", false, nullptr},
      {"", false, nullptr},
  };
  // Unknown fields are ignored, and an entry may be a [guid, version, title, description] array. A
  // missing guid or version, a numeric version, a field repeated within an entry, a bad entry
  // under any key, a null or array data, or a repeated data makes the whole body unreadable. A
  // repeated "win-x64" keeps its last value, keys match case-sensitively, and a top-level [] reads
  // as a list with no data.
  for (const auto& c : cases) {
    auto list = read_launcher_versions(c.body);
    ASSERT_EQ(list.has_value(), c.readable) << c.body;
    if (!list) continue;
    auto offer = newer_release(*list);
    EXPECT_EQ(offer.has_value(), c.offered_guid != nullptr) << c.body;
    if (offer && c.offered_guid) {
      EXPECT_EQ(offer->guid, c.offered_guid) << c.body;
    }
  }
  // The object form carries title and description through unchanged.
  auto full = read_launcher_versions(
      R"({"data":{"win-x64":{"guid":"g","version":"2027.1","title":"Новое","description":"Описание"}}})");
  ASSERT_TRUE(full);
  const auto& b = full->data.at("win-x64");
  EXPECT_EQ(b.title, "Новое");
  EXPECT_EQ(b.description, "Описание");
}

class UpdateCheck : public ::testing::Test {
 protected:
  // Both bases carry trailing slashes, which the request must drop. GATEWAY_SELECTION is reset and
  // finished so each test starts from a made selection, and the mirror flag starts off, which
  // picks the first base.
  void SetUp() override {
    NetConfig cfg = test::loopback_net_config();
    cfg.gateway_bases = {primary.base() + "//", mirror.base() + "/"};
    set_net_config(cfg);
    GATEWAY_SELECTION.reset_for_tests();
    GATEWAY_SELECTION.finish();  // selection made
    USE_EU_MIRROR.store(false);
  }
  // The flag and the selection are process-wide, so they are put back after each test rather than
  // leaking into the next.
  void TearDown() override {
    USE_EU_MIRROR.store(false);
    GATEWAY_SELECTION.reset_for_tests();
  }
  // Drains, without blocking, every event the check has sent so far.
  std::vector<AppEvent> events() {
    std::vector<AppEvent> out;
    while (auto e = receiver.try_recv()) out.push_back(std::move(*e));
    return out;
  }

  TestServer primary;
  TestServer mirror;
  // The references are declared after channel, so declaration order lets them bind to an already
  // built pair.
  std::pair<EventSender, EventReceiver> channel = app_event_channel();
  EventSender& sender = channel.first;
  EventReceiver& receiver = channel.second;
};

TEST_F(UpdateCheck, NewerBuildIsOfferedOnceWithItsFourFields) {
  primary.reply("GET", "/api/v1/launcher", 200,
                R"({"data":{"win-x64":{"guid":"0f9a-77","version":"2026.12.4","title":"Зима","description":null}}})");
  run_sync(check_for_update(sender));
  auto got = events();
  // A newer build yields exactly one UpdateAvailable, and a JSON null description stays empty.
  ASSERT_EQ(got.size(), 1u);
  auto* offer = std::get_if<event::UpdateAvailable>(&got[0]);
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->release.guid, "0f9a-77");
  EXPECT_EQ(offer->release.version, "2026.12.4");
  EXPECT_EQ(offer->release.title, "Зима");
  EXPECT_FALSE(offer->release.description.has_value());
  // Unsigned, no launcher User-Agent, trailing slashes of the base dropped.
  auto log = primary.log();
  ASSERT_EQ(log.size(), 1u);
  // The "//" after the primary base does not reach the path.
  EXPECT_EQ(log[0].target, "/api/v1/launcher");
  EXPECT_FALSE(log[0].header("X-Client-Signature").has_value());
  EXPECT_FALSE(log[0].header("User-Agent").has_value());
}

TEST_F(UpdateCheck, MirrorFlagPicksTheBaseAndNothingIsRetriedElsewhere) {
  USE_EU_MIRROR.store(true);
  mirror.reply("GET", "/api/v1/launcher", 200, R"({"data":{"win-x64":{"guid":"m","version":"2027"}}})");
  run_sync(check_for_update(sender));
  auto got = events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<event::UpdateAvailable>(got[0]).release.guid, "m");
  // With the flag on, only the second base is asked.
  EXPECT_EQ(primary.log().size(), 0u);

  // A failing mirror does not send the check back to the primary, though the primary would offer a
  // build.
  mirror.reply("GET", "/api/v1/launcher", 503, "");
  primary.reply("GET", "/api/v1/launcher", 200, R"({"data":{"win-x64":{"guid":"p","version":"2027"}}})");
  run_sync(check_for_update(sender));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(primary.log().size(), 0u);
}

TEST_F(UpdateCheck, EveryFailureEndsQuietly) {
  const char* bodies[] = {
      R"({"data":{"win-x64":{"guid":"g","version":"2026.12.3"}}})",  // same version
      R"({"data":{"win-x64":{"version":"2027"}}})",                   // no guid
      R"({"data":{"linux":{"guid":"g","version":"2027"}}})",          // no entry
      R"({"status":"ok"})",                                            // no data
      "<html>",                                                        // not JSON
  };
  // Each body is served with status 200 and fails for a different reason; none of them puts
  // anything on the channel.
  for (const char* body : bodies) {
    primary.reply("GET", "/api/v1/launcher", 200, body);
    run_sync(check_for_update(sender));
    EXPECT_TRUE(events().empty()) << body;
  }
  // A valid offer under a non-200 status is ignored.
  primary.reply("GET", "/api/v1/launcher", 404, R"({"data":{"win-x64":{"guid":"g","version":"2027"}}})");
  run_sync(check_for_update(sender));
  EXPECT_TRUE(events().empty());
  // The reply set up by short_body, carrying the same valid offer, gives nothing either.
  primary.short_body("GET", "/api/v1/launcher", R"({"data":{"win-x64":{"guid":"g","version":"2027"}}})", 4000);
  run_sync(check_for_update(sender));
  EXPECT_TRUE(events().empty());

  NetConfig cfg = test::loopback_net_config();
  // The first base refuses connections; with the mirror flag off, the second base is never tried.
  cfg.gateway_bases = {TestServer::refused_base(), mirror.base()};
  set_net_config(cfg);
  mirror.reply("GET", "/api/v1/launcher", 200, R"({"data":{"win-x64":{"guid":"g","version":"2027"}}})");
  run_sync(check_for_update(sender));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(mirror.log().size(), 0u);
}

TEST_F(UpdateCheck, AGatewayThatAcceptsAndNeverAnswersEndsAtTheApiTimeOut) {
  // The system accepts the connections of a listener that nobody serves.
  const test::socket_handle listener = test::tcp_socket();
  const std::uint16_t port = test::listen_on_loopback(listener, 8);
  ASSERT_NE(port, 0);
  NetConfig cfg = test::loopback_net_config();
  cfg.gateway_bases = {"http://127.0.0.1:" + std::to_string(port), mirror.base()};
  // api_total_timeout bounds the whole check, so the test ends after about 300 ms with no event
  // instead of hanging.
  cfg.api_total_timeout = 300ms;
  set_net_config(cfg);
  run_sync(check_for_update(sender));
  EXPECT_TRUE(events().empty());
  test::close_socket(listener);
}

}  // namespace
}  // namespace kelvoran
