// The server status: the strict record and list reader, the answer forms, the
// pick rule, the address order and the task's one event.
#include "site_fixture.hpp"

#include "net/json_value.hpp"
#include "net/server_status.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace kelvoran {
namespace {

using namespace std::chrono_literals;
using test::SiteTest;

// String copy of the server list path, used to register replies and to count requests.
const std::string SERVERS(SERVERS_PATH);

// Parses the text into a JSON value and passes a parse error straight on; otherwise does the
// strict read into a list of records.
json::Result<std::vector<ServerStatusDto>> read_list(std::string_view text) {
  auto doc = parse_json_value(text);
  if (!doc) return std::unexpected(doc.error());
  return json::read_value<std::vector<ServerStatusDto>>(*doc);
}

TEST(ServerStatusRecord, ReadsPresentValuesAndNones) {
  // name and online are required; the other fields are optional, and null reads as absent. players
  // may be 0 or as large as 4294967295, the 32-bit maximum. tps may be negative. Unknown keys are
  // ignored, even nested ones. The six-slot array form holds name, address, online, players,
  // max_players and tps in that order.
  auto list = read_list(R"([{"name":"Lobby","online":true},
                            {"name":"","online":false,"players":0,"max_players":0,"tps":0,"extra":[1,{"a":2}]},
                            {"name":"Max","online":true,"players":4294967295,"tps":20},
                            {"name":"Neg","online":true,"players":null,"tps":-3},
                            ["Seq",null,true,5,100,19.9]])");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 5u);
  const auto& l = *list;
  EXPECT_EQ(l[0].name, "Lobby");
  EXPECT_TRUE(l[0].online);
  EXPECT_FALSE(l[0].address || l[0].players || l[0].max_players || l[0].tps);
  EXPECT_EQ(l[1].name, "");
  EXPECT_EQ(l[1].players, 0u);
  EXPECT_EQ(l[1].max_players, 0u);
  EXPECT_EQ(l[1].tps, 0.0);
  EXPECT_EQ(l[2].players, 4294967295u);
  EXPECT_EQ(l[2].tps, 20.0);
  EXPECT_EQ(l[3].players, std::nullopt);
  EXPECT_EQ(l[3].tps, -3.0);
  EXPECT_EQ(l[4].name, "Seq");
  EXPECT_EQ(l[4].address, std::nullopt);
  EXPECT_TRUE(l[4].online);
  EXPECT_EQ(l[4].players, 5u);
  EXPECT_EQ(l[4].max_players, 100u);
  EXPECT_EQ(l[4].tps, 19.9);
}

TEST(ServerStatusRecord, EveryBrokenRuleFailsTheWholeList) {
  // Each text breaks one rule, and any single broken rule fails the whole list. The rules broken
  // are: players above 32 bits, negative, or written as 12.0 or 1e2; tps as text; online missing,
  // null or not a bool; name missing or null; address as a number; an array form with 3 or 7 slots
  // instead of 6; a non-record element; a top-level object or null.
  const char* cases[] = {
      R"([{"name":"a","online":true,"players":4294967296}])",
      R"([{"name":"a","online":true,"players":-1}])",
      R"([{"name":"a","online":true,"players":12.0}])",
      R"([{"name":"a","online":true,"max_players":1e2}])",
      R"([{"name":"a","online":true,"tps":"20"}])",
      R"([{"name":"a","online":1}])",
      R"([{"name":"a","online":"true"}])",
      R"([{"name":"a","online":null}])",
      R"([{"name":"a"}])",
      R"([{"name":null,"online":true}])",
      R"([{"online":true}])",
      R"([{"name":"a","online":true,"address":5}])",
      R"([["a",null,true]])",
      R"([["a",null,true,1,2,3,4]])",
      R"([{"name":"a","online":true},"text"])",
      R"({"name":"a","online":true})",
      R"(null)",
      R"([5])",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto list = read_list(text);
    ASSERT_FALSE(list);
  }
  // The error text names the missing field, and for an element of the wrong kind it names the
  // target type; an empty list reads as fine.
  auto missing = read_list(R"([{"online":true}])");
  EXPECT_NE(missing.error().find("name"), std::string::npos) << missing.error();
  auto wrong = read_list("[5]");
  EXPECT_NE(wrong.error().find("struct ServerStatusDto"), std::string::npos) << wrong.error();
  EXPECT_TRUE(read_list("[]").value().empty());
}

TEST(ServerStatusRecord, ARepeatedKeyCountsOnceWithItsLastValue) {
  // The last value of a repeated key wins, and the earlier "no" for online is never checked
  // against its type.
  auto list = read_list(R"([{"name":"first","online":"no","online":true,"name":"last"}])");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->at(0).name, "last");
  EXPECT_TRUE(list->at(0).online);
}

// Unlike the strict list reader, a single-server object is read loosely: a missing or wrong-kind
// field takes its default (name "Server", tps 20, players 0, limit 300), and 4294967297 players
// keeps its low 32 bits, giving 1.
TEST(ServerStatusAnswer, FormsOfTheAnswer) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> server_name;
    std::optional<ServerStatus> status;  // none: empty list or failure
    bool failure;
  };
  // A "servers" key wins over any status keys, and an empty list there gives neither a status nor
  // a failure. An array holding exactly one list reads as that list. A bare array of servers, two
  // lists, one bad element, a null list, non-JSON and a plain number are failures. In "list
  // object" B is picked because A is offline.
  const Case cases[] = {
      {"single server", R"({"name":"Lobby","players":12,"max_players":100,"tps":19.5})", std::nullopt,
       ServerStatus{"Lobby", 19.5, 12, 100}, false},
      {"single server, only online", R"({"online":true})", std::nullopt, ServerStatus{"Server", 20.0, 0, 300}, false},
      {"single server, wrong kinds", R"({"name":5,"tps":"19","players":-3,"max_players":1.0})", std::nullopt,
       ServerStatus{"Server", 20.0, 0, 300}, false},
      {"single server, low 32 bits", R"({"players":4294967297,"tps":7})", std::nullopt,
       ServerStatus{"Server", 7.0, 1, 300}, false},
      {"list object", R"({"servers":[{"name":"A","online":false},{"name":"B","online":true,"tps":18}],"x":1})",
       std::nullopt, ServerStatus{"B", 18.0, 0, 300}, false},
      {"list object wins over status keys", R"({"servers":[],"tps":20})", std::nullopt, std::nullopt, false},
      {"object without servers", R"({"other":1})", std::nullopt, std::nullopt, false},
      {"list in array form", R"([[{"name":"A","online":true}]])", std::nullopt, ServerStatus{"A", 20.0, 0, 300}, false},
      {"empty array", "[]", std::nullopt, std::nullopt, false},
      {"array of servers", R"([{"name":"A","online":true}])", std::nullopt, std::nullopt, true},
      {"two lists", R"([[],[]])", std::nullopt, std::nullopt, true},
      {"bad element", R"({"servers":[{"name":"A","online":true},{"name":"B"}]})", std::nullopt, std::nullopt, true},
      {"servers null", R"({"servers":null})", std::nullopt, std::nullopt, true},
      {"not JSON", "<html>502</html>", std::nullopt, std::nullopt, true},
      {"a number", "42", std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StatusAnswer a = read_status_answer(c.body, c.server_name);
    EXPECT_EQ(a.failure.has_value(), c.failure) << a.failure.value_or("");
    ASSERT_EQ(a.status.has_value(), c.status.has_value());
    if (!c.status) continue;
    EXPECT_EQ(a.status->name, c.status->name);
    EXPECT_EQ(a.status->tps, c.status->tps);
    EXPECT_EQ(a.status->players, c.status->players);
    EXPECT_EQ(a.status->max_players, c.status->max_players);
  }
}

// The wish is trimmed and case-folded, Cyrillic included, and matched against the names: "
// Survival " finds SURVIVAL-1 even though it is offline. With no match, a blank wish or no wish at
// all, the first online server is picked, and failing that, the first server.
TEST(ServerStatusPick, NameThenOnlineThenFirst) {
  auto servers = [](std::vector<std::pair<std::string, bool>> list) {
    std::vector<ServerStatusDto> out;
    // ServerStatusDto is filled in the same order as the array form: name, address, online,
    // players, max_players, tps.
    for (auto& [n, on] : list) out.push_back(ServerStatusDto{n, std::nullopt, on, std::nullopt, std::nullopt, std::nullopt});
    return out;
  };
  const auto survival = servers({{"Lobby", true}, {"SURVIVAL-1", false}});
  EXPECT_EQ(pick_server(survival, "  Survival ").name, "SURVIVAL-1");
  EXPECT_EQ(pick_server(survival, "Выживание").name, "Lobby");
  EXPECT_EQ(pick_server(survival, "   ").name, "Lobby");
  EXPECT_EQ(pick_server(servers({{"Лобби", false}, {"ВЫЖИВАНИЕ", false}}), "выживание").name, "ВЫЖИВАНИЕ");
  EXPECT_EQ(pick_server(servers({{"A", false}, {"B", true}}), std::nullopt).name, "B");
  EXPECT_EQ(pick_server(servers({{"A", false}, {"B", false}}), std::nullopt).name, "A");
}

class ServerStatusTask : public SiteTest {
 protected:
  // Runs the status task with the fixture's channel, then returns every event it sent.
  std::vector<AppEvent> run(std::optional<std::string> status_url, std::optional<std::string> server_name) {
    test::run_sync(load_server_list(api(), std::move(status_url), std::move(server_name), channel.first));
    return drain();
  }
  // Expects exactly one ServerStatusLoaded. Any other outcome returns a default value, so the
  // caller's checks fail instead of the access throwing.
  static event::ServerStatusLoaded only_status(const std::vector<AppEvent>& events) {
    EXPECT_EQ(events.size(), 1u);
    if (events.size() != 1 || !std::holds_alternative<event::ServerStatusLoaded>(events[0])) return {};
    return std::get<event::ServerStatusLoaded>(events[0]);
  }
};

TEST_F(ServerStatusTask, ConfiguredAddressIsAskedFirstAndAlone) {
  test::TestServer own;
  own.reply("GET", "/status", 200, R"({"name":"Lobby","players":12,"max_players":100,"tps":19.5})");
  // The configured address is trimmed before use. online and limit in the event come from players
  // and max_players.
  auto status = only_status(run("  " + own.url("/status") + " ", std::nullopt));
  EXPECT_EQ(status.server_name, "Lobby");
  EXPECT_EQ(status.online, 12u);
  EXPECT_EQ(status.limit, 100u);
  EXPECT_EQ(status.tps, 19.5);
  // With an address configured, no site is asked for the list at all.
  EXPECT_TRUE(asked(SERVERS).empty());
  // The site requests carry no signature and no authorization.
  ASSERT_EQ(own.log().size(), 1u);
  EXPECT_FALSE(own.log()[0].header("Authorization"));
  EXPECT_FALSE(own.log()[0].header("X-Client-Signature"));
}

TEST_F(ServerStatusTask, SitesInMirrorOrderThenStorage) {
  for (bool eu : {false, true}) {
    SCOPED_TRACE(eu);
    GATEWAY_SELECTION.reset_for_tests();
    USE_EU_MIRROR.store(eu);
    // Every host answers with an empty list, so each one is asked in turn. The event then carries
    // the fallback status: 0 online, limit 300, tps 20.
    record_host_order(SERVERS, [](httplib::Response& res) { res.set_content(R"({"servers":[]})", "application/json"); });
    auto status = only_status(run(std::nullopt, "pack"));
    EXPECT_EQ(status.server_name, "Kelvoran");
    EXPECT_EQ(status.online, 0u);
    EXPECT_EQ(status.limit, 300u);
    EXPECT_EQ(status.tps, 20.0);
    const std::vector<std::string> expected = eu ? std::vector<std::string>{"site_eu", "site", "storage"}
                                                 : std::vector<std::string>{"site", "site_eu", "storage"};
    EXPECT_EQ(host_order.hosts, expected);
  }
}

TEST_F(ServerStatusTask, AnErrorStatusWithAUsableListIsUsed) {
  // The 503 status is ignored because the body holds a usable list. The name wish picks the
  // offline SURVIVAL-1, and its limit takes the default 300 because max_players is absent.
  site.reply("GET", SERVERS, 503, R"({"servers":[{"name":"Lobby","online":true},{"name":"SURVIVAL-1","online":false,"players":3}]})");
  auto status = only_status(run(std::nullopt, " Survival "));
  EXPECT_EQ(status.server_name, "SURVIVAL-1");
  EXPECT_EQ(status.online, 3u);
  EXPECT_EQ(status.limit, 300u);
  // A usable answer from the first site stops the search.
  EXPECT_EQ(site_eu.count(SERVERS), 0u);
}

TEST_F(ServerStatusTask, UnreadableAnswersMoveOnToTheNext) {
  // A record without online makes this list unreadable, and site_eu answers with non-JSON, so
  // storage's list is the one used.
  site.reply("GET", SERVERS, 200, R"({"servers":[{"name":"no online field"}]})");
  site_eu.reply("GET", SERVERS, 200, "not json");
  storage.reply("GET", SERVERS, 200, R"({"servers":[{"name":"Storage","online":true,"tps":12.5}]})");
  auto status = only_status(run(std::nullopt, std::nullopt));
  EXPECT_EQ(status.server_name, "Storage");
  EXPECT_EQ(status.tps, 12.5);
}

TEST_F(ServerStatusTask, AFailureWithOnlyEmptyListsSendsNothing) {
  // The main site refuses connections while site_eu and storage both answer with empty lists. A
  // failure together with nothing but empty lists sends no event.
  configure([](NetConfig& cfg) { cfg.site_bases[0] = test::TestServer::refused_base(); });
  site_eu.reply("GET", SERVERS, 200, R"({"servers":[]})");
  storage.reply("GET", SERVERS, 200, "[]");
  EXPECT_TRUE(run(std::nullopt, std::nullopt).empty());

  // Asked directly, the same situation gives an error whose text starts with the fixed prefix.
  auto failure = test::run_sync(fetch_server_status(api().client, std::nullopt, std::nullopt));
  ASSERT_FALSE(failure);
  EXPECT_TRUE(failure.error().starts_with("Не удалось получить TPS: ")) << failure.error();
}

// The time-out covers the next site's answer too: under wine on a loaded machine a loopback answer
// has taken over 300 ms.
TEST_F(ServerStatusTask, AHangingSiteEndsAtTheStatusTimeOut) {
  // 2 s has to cover both the hanging first site and site_eu's answer after it.
  configure([](NetConfig& cfg) { cfg.server_status_timeout = 2s; });
  site.hang("GET", SERVERS);
  site_eu.reply("GET", SERVERS, 200, R"({"servers":[{"name":"EU","online":true}]})");
  auto status = only_status(run(std::nullopt, std::nullopt));
  EXPECT_EQ(status.server_name, "EU");
}

// Refreshes asked for while one runs do not join it: the newest waits and runs
// when it ends, with its own server name; the older waiting one is dropped.
TEST_F(ServerStatusTask, ARefreshAskedForDuringARunRunsOnceWhenItEnds) {
  configure([](NetConfig& cfg) { cfg.server_status_timeout = 2s; });
  site.hang("GET", SERVERS);
  site_eu.reply("GET", SERVERS, 200,
                R"({"servers":[{"name":"Old","online":true},{"name":"Middle","online":true},{"name":"New","online":true}]})");
  start_runtime(4);
  // The first run is spawned onto the runtime so it can hang at the site while the test thread
  // queues more refreshes.
  auto first = asio::co_spawn(runtime_context(), load_server_list(api(), std::nullopt, "old", channel.first),
                              asio::use_future);
  while (site.in_flight() == 0) std::this_thread::sleep_for(1ms);
  // Both calls return while the first run is still going. The "new" request replaces the waiting
  // "middle" one.
  test::run_sync(load_server_list(api(), std::nullopt, "middle", channel.first));
  test::run_sync(load_server_list(api(), std::nullopt, "new", channel.first));
  first.get();  // the running task also runs the waiting request
  // The site is asked twice: once by "old" and once by the queued "new"; "middle" never runs.
  EXPECT_EQ(site.count(SERVERS), 2u);
  auto events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<event::ServerStatusLoaded>(events[0]).server_name, "Old");
  EXPECT_EQ(std::get<event::ServerStatusLoaded>(events[1]).server_name, "New");
  // Once they have ended, the next refresh runs at once.
  EXPECT_EQ(only_status(run(std::nullopt, "middle")).server_name, "Middle");
}

TEST_F(ServerStatusTask, AnAddressOtherThanHttpIsAFailureNotARequest) {
  site.reply("GET", SERVERS, 200, R"({"servers":[{"name":"Site","online":true}]})");
  // A file: address is not requested; the task falls back to the sites and takes the main site's
  // server.
  auto status = only_status(run("file:///etc/passwd", std::nullopt));
  EXPECT_EQ(status.server_name, "Site");
}

}  // namespace
}  // namespace kelvoran
