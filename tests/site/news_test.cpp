// The news fetch against loopback sites and gateways: the site order, what makes
// a site answer unusable, the conversion of posts and gateway items, the sort,
// and the gateway fallback with its one failure text.
#include "site_fixture.hpp"

#include "net/news.hpp"
#include "net/url.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

using namespace std::chrono_literals;
using test::SiteTest;
using nlohmann::json;

// String copies of the posts and gateway news paths, used both to register server replies and to
// count or match logged requests.
const std::string POSTS(POSTS_PATH);
const std::string GATEWAY_NEWS(GATEWAY_NEWS_PATH);

// Builds a minimal post with the given id, a title made from the id and some HTML content; each
// key in extra adds a field or overwrites one, so {"title", nullptr} turns the title into a JSON
// null. For example, post(7, {{"title", "С зеркала"}}) gives id 7 with that title.
json post(int64_t id, json extra = json::object()) {
  json p = {{"id", id}, {"title", "Пост " + std::to_string(id)}, {"content", "<p>Текст</p>"}};
  for (auto& [k, v] : extra.items()) p[k] = v;
  return p;
}

// Fixture over SiteTest that runs the news fetch against the loopback sites, storage and gateways,
// and reads back either the items or the error text.
class News : public SiteTest {
 protected:
  // Runs fetch_news on the fixture's api() to completion and returns its expected: the items, or
  // the error text.
  std::expected<std::vector<NewsItem>, std::string> fetch() { return test::run_sync(fetch_news(api())); }

  // The same news list on both gateway bases.
  void gateway_news(json data, int status = 200) {
    // Both gateway bases get the same body, wrapped under "data", because which gateway gets asked
    // depends on the mirror selection.
    for (auto* g : {&gateway, &gateway_eu}) g->reply("GET", GATEWAY_NEWS, status, json{{"data", data}}.dump());
  }

  // Keeps the titles in item order, so one comparison checks both the content and the sort.
  std::vector<std::string> titles(const std::vector<NewsItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.title);
    return out;
  }
};

// Runs the whole check twice, once with each mirror setting, and checks the host order, which
// gateway gets asked and which requests are signed.
TEST_F(News, SitesAreAskedInMirrorOrderThenTheGateway) {
  for (bool eu : {false, true}) {
    SCOPED_TRACE(eu);
    // The gateway choice is reset so that the choice made in the first pass does not carry into
    // the second; USE_EU_MIRROR then decides which site and gateway come first.
    GATEWAY_SELECTION.reset_for_tests();
    USE_EU_MIRROR.store(eu);
    // Logs are cleared so that the gateway count and the signature checks see only this pass's
    // requests.
    for (auto* s : {&site, &site_eu, &storage, &gateway, &gateway_eu}) s->clear_log();
    gateway_news(json::array({{{"title", "Из шлюза"}}}));

    // Every host answers an empty array, which counts as unusable, so all three sites are asked in
    // turn before the gateway; host_order records the order they were asked in.
    record_host_order(POSTS, [](httplib::Response& res) { res.set_content("[]", "application/json"); });

    auto items = fetch();
    ASSERT_TRUE(items) << items.error();
    EXPECT_EQ(titles(*items), std::vector<std::string>{"Из шлюза"});
    // With the EU mirror on, site_eu comes before site; storage is asked last in both passes.
    const std::vector<std::string> expected =
        eu ? std::vector<std::string>{"site_eu", "site", "storage"} : std::vector<std::string>{"site", "site_eu", "storage"};
    EXPECT_EQ(host_order.hosts, expected);
    test::TestServer& asked_gateway = eu ? gateway_eu : gateway;
    // Only the gateway that matches the mirror setting is asked, and only once.
    EXPECT_EQ(asked_gateway.count(GATEWAY_NEWS), 1u);
    // The site requests are not signed; the gateway's is.
    for (const auto& r : site.log()) EXPECT_FALSE(r.header("X-Client-Signature"));
    // Set by the last logged request to the news path; it needs both the signature header and the
    // X-HWID header.
    bool signed_request = false;
    for (const auto& r : asked_gateway.log())
      if (r.path == GATEWAY_NEWS) signed_request = r.header("X-Client-Signature").has_value() && r.header("X-HWID").has_value();
    EXPECT_TRUE(signed_request);
  }
}

// Each site answer in the table must be judged unusable, so the fetch moves on to site_eu, whose
// one good post is then the result.
TEST_F(News, UnusableSiteAnswersMoveOnToTheNextSite) {
  struct Case {
    const char* name;
    int status;
    std::string body;
  };
  // One bad post makes the whole answer unusable, not just that post. A wrapped object, a repeated
  // key, a seven-slot array form and trailing text after valid JSON all count as unusable. A 503
  // status is unusable even when its body holds a valid list.
  const Case cases[] = {
      {"empty array", 200, "[]"},
      {"object holding the array", 200, json{{"data", json::array({post(1)})}}.dump()},
      {"post without id", 200, json::array({post(1), {{"title", "без id"}}}).dump()},
      {"id as text", 200, json::array({{{"id", "1"}}}).dump()},
      {"id as float", 200, json::array({{{"id", 1.0}}}).dump()},
      {"title as number", 200, json::array({{{"id", 1}, {"title", 5}}}).dump()},
      {"repeated key", 200, R"([{"id":1,"title":"a","title":"b"}])"},
      {"short array form", 200, R"([[1,"t",null,null,null,null,null]])"},
      {"trailing garbage", 200, json::array({post(1)}).dump() + " x"},
      {"not JSON", 200, "<html>Сайт на обслуживании</html>"},
      {"error status", 503, json::array({post(1)}).dump()},
      {"empty body", 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // site's reply is replaced on every pass, while site_eu always serves the same good post.
    site.reply("GET", POSTS, c.status, c.body);
    site_eu.reply("GET", POSTS, 200, json::array({post(7, {{"title", "С зеркала"}})}).dump());
    auto items = fetch();
    ASSERT_TRUE(items) << items.error();
    EXPECT_EQ(titles(*items), std::vector<std::string>{"С зеркала"});
  }
}

// The positional array form of a post: the asserts show the title taken from the second slot, the
// slug building /news/slug, the HTML slot becoming plain text, and the timestamp slot giving the
// shown day.
TEST_F(News, ArrayFormPostsAreRead) {
  site.reply("GET", POSTS, 200,
             R"([[5,"Массив",null,"slug",null,"<b>жирный</b>","2024-05-01T10:00:00Z",null]])");
  auto items = fetch();
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].title, "Массив");
  EXPECT_EQ((*items)[0].text, "жирный");
  EXPECT_EQ((*items)[0].date, "01.05.2024");
  EXPECT_EQ((*items)[0].url, site.base() + "/news/slug");
}

TEST_F(News, PostsBecomeItems) {
  const std::string main_base = site.base();
  // None of the posts is dated, so they stay in input order, and it[k] is post k+1.
  json posts = json::array({
      post(1, {{"title", nullptr}, {"content", nullptr}, {"description", "<i>Описание</i>"}}),
      post(2, {{"content", ""}, {"description", "не берётся"}, {"url", "https://other.test/p/2?x=1"}}),
      post(3, {{"url", "mailto:admin@kelvoran.test"}, {"slug", "a b"}}),
      post(4, {{"url", "  "}, {"slug", " \t"}}),
      post(5, {{"url", "javascript:alert(1)"}}),
      post(6, {{"url", "../read/6"}}),
      post(7, {{"slug", "x/y?z"}}),
      post(8, {{"image", " https://cdn.test/a.png"}}),
      post(9, {{"image", "file:///etc/passwd"}}),
      post(10, {{"image", "/storage/img/10.png"}}),
  });
  site.reply("GET", POSTS, 200, posts.dump());
  auto items = fetch();
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 10u);
  const auto& it = *items;
  // A null title falls back to the fixed placeholder. A null content falls back to the
  // description, with its tags stripped.
  EXPECT_EQ(it[0].title, "Без названия");
  EXPECT_EQ(it[0].text, "Описание");
  EXPECT_EQ(it[0].url, std::nullopt);
  EXPECT_EQ(it[0].date, "");
  // An empty content string is kept as it is, so the description is not used; only a null or
  // absent content falls back.
  EXPECT_EQ(it[1].text, "");
  EXPECT_EQ(it[1].url, "https://other.test/p/2?x=1");
  // A mailto address is rejected and the slug takes over: "a b" is percent-encoded under /news/ on
  // the main site.
  EXPECT_EQ(it[2].url, main_base + "/news/a%20b");
  // A blank url and a blank slug leave no link. A javascript: url with no slug leaves no link
  // either.
  EXPECT_EQ(it[3].url, std::nullopt);
  EXPECT_EQ(it[4].url, std::nullopt);
  // A relative url is resolved against the main site base: "../read/6" cannot climb above the
  // root, so it becomes /read/6.
  EXPECT_EQ(it[5].url, main_base + "/read/6");
  // The slug is encoded as a single path segment, so '/' and '?' become lowercase %2f and %3f.
  EXPECT_EQ(it[6].url, main_base + "/news/x%2fy%3fz");
  // Covers are kept as received, and only when the engine could fetch them.
  EXPECT_EQ(it[7].image, " https://cdn.test/a.png");
  EXPECT_EQ(it[8].image, std::nullopt);
  EXPECT_EQ(it[9].image, std::nullopt);
}

// Posts served by storage link to the main site base, not to storage. Posts served by a site link
// to that site's own base.
TEST_F(News, StoragePostsLinkToTheMainSite) {
  USE_EU_MIRROR.store(true);
  // The EU mirror is on, so site_eu is asked first, but only storage has a usable answer
  // registered here, so the post comes from storage.
  storage.reply("GET", POSTS, 200, json::array({post(1, {{"url", "/news/abc"}})}).dump());
  auto items = fetch();
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].url, site.base() + "/news/abc");

  // Once site_eu answers, its relative /news/abc is resolved against site_eu itself.
  site_eu.reply("GET", POSTS, 200, json::array({post(1, {{"url", "/news/abc"}})}).dump());
  items = fetch();
  ASSERT_TRUE(items) << items.error();
  EXPECT_EQ((*items)[0].url, site_eu.base() + "/news/abc");
}

TEST_F(News, PostsAreSortedNewestFirstAndUndatedLast) {
  // Dates are compared as instants. Post 5 at 23:30-03:00 is 02:30 UTC on 2 May, which beats post
  // 3 at 00:00 UTC on 2 May. Post 2 at 23:30+03:00 and post 6 at 20:30Z are the same instant, so
  // they keep their input order. Posts 1 and 4 have no readable date and go last, in input order.
  json posts = json::array({
      post(1, {{"title", "без даты"}}),
      post(2, {{"title", "1 мая днём"}, {"published_at", "2024-05-01T23:30:00+03:00"}}),
      post(3, {{"title", "2 мая"}, {"published_at", "2024-05-02"}}),
      post(4, {{"title", "мусор"}, {"published_at", "когда-то"}}),
      post(5, {{"title", "1 мая вечером"}, {"published_at", "2024-05-01T23:30:00-03:00"}}),
      post(6, {{"title", "тоже 1 мая днём"}, {"published_at", "2024-05-01T20:30:00Z"}}),
  });
  site.reply("GET", POSTS, 200, posts.dump());
  auto items = fetch();
  ASSERT_TRUE(items) << items.error();
  EXPECT_EQ(titles(*items), (std::vector<std::string>{"1 мая вечером", "2 мая", "1 мая днём", "тоже 1 мая днём",
                                                       "без даты", "мусор"}));
  // The shown day follows the text's own offset: 01.05.2024, although this instant falls on 2 May
  // in UTC.
  EXPECT_EQ((*items)[0].date, "01.05.2024");
  EXPECT_EQ((*items)[1].date, "");  // a day without a time sorts but shows no date
  EXPECT_EQ((*items)[2].date, "01.05.2024");
}

// Orders indices by key, largest first, and keeps the original order among equal keys. Keys
// [none,5,7,5,none,7]: the 7s at 2 and 5 come first, then the 5s at 1 and 3, then the nones at 0
// and 4.
TEST(NewsOrder, EqualKeysKeepTheirOrder) {
  EXPECT_EQ(newest_first_order({std::nullopt, 5, 7, 5, std::nullopt, 7}), (std::vector<size_t>{2, 5, 1, 3, 0, 4}));
  EXPECT_TRUE(newest_first_order({}).empty());
}

TEST_F(News, GatewayItemsBecomeItems) {
  // The sort by date puts the ISO item first, then the padded 02.04 array item (the padding is
  // trimmed for the key), then "Старое" on 01.04, then the undated item last.
  gateway_news(json::array({
      {{"title", "Старое"}, {"date", "01.04.2024"}, {"content", "<p>a</p><img class=\"c\" src=\"https://cdn.test/1.png\">"}},
      {{"title", nullptr}, {"date", "2024-05-01T10:00:00Z"}, {"content", "<img src='https://cdn.test/2.png'>текст"}},
      {{"content", nullptr}},
      json::array({"Массив", "<img src=\"ftp://cdn.test/3.png\">", "  02.04.2024 "}),
  }));
  auto items = fetch();
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 4u);
  const auto& it = *items;
  EXPECT_EQ(it[0].title, "Без названия");
  // A gateway date is shown exactly as received, not reformatted; it is only parsed for the sort.
  EXPECT_EQ(it[0].date, "2024-05-01T10:00:00Z");
  EXPECT_EQ(it[0].text, "текст");
  // No cover here, because the src uses single quotes and only a double-quoted src is taken.
  EXPECT_EQ(it[0].image, std::nullopt);
  // The gateway's array form holds the title, the content and the date, in that order.
  EXPECT_EQ(it[1].title, "Массив");
  EXPECT_EQ(it[1].date, "  02.04.2024 ");
  EXPECT_EQ(it[1].image, std::nullopt);  // not an http or https address
  EXPECT_EQ(it[2].title, "Старое");
  EXPECT_EQ(it[2].text, "a");
  EXPECT_EQ(it[2].image, "https://cdn.test/1.png");
  EXPECT_EQ(it[3].date, "");
  EXPECT_EQ(it[3].text, "");
  // Gateway items never carry a link.
  for (const auto& i : it) EXPECT_EQ(i.url, std::nullopt);
}

// Every case leaves the sites and the gateway without a usable answer. The caller then gets the
// one fixed failure text, never a detail such as the status code. An empty list, a null list and a
// missing list all count as failures.
TEST_F(News, GatewayFailuresGiveOneText) {
  struct Case {
    const char* name;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"empty list", 200, R"({"data":[]})"},
      {"null list", 200, R"({"data":null})"},
      {"no list", 200, R"({"message":"нет"})"},
      {"status 500", 500, R"({"data":[{"title":"x"}]})"},
      {"status 401", 401, R"({"data":[{"title":"x"}]})"},
      {"not JSON", 200, "oops"},
      {"item of the wrong kind", 200, R"({"data":[{"title":1}]})"},
      {"repeated key", 200, R"({"data":[{"title":"a","title":"b"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gateway.reply("GET", GATEWAY_NEWS, c.status, c.body);
    auto items = fetch();
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error(), NEWS_FAILED_TEXT);
  }
}

TEST_F(News, GatewayFailsOverOnceAndRemembersTheMirror) {
  // Gateway selection runs first while the main gateway is still reachable, so the mirror flag
  // stays off.
  test::run_sync(select_gateway());
  ASSERT_FALSE(USE_EU_MIRROR.load());
  // From now on the main gateway refuses connections, so the news request must fail over to
  // gateway_eu.
  configure([&](NetConfig& cfg) { cfg.gateway_bases[0] = test::TestServer::refused_base(); });
  gateway_eu.reply("GET", GATEWAY_NEWS, 200, json{{"data", json::array({{{"title", "С зеркала шлюза"}}})}}.dump());
  auto items = fetch();
  ASSERT_TRUE(items) << items.error();
  EXPECT_EQ(titles(*items), std::vector<std::string>{"С зеркала шлюза"});
  // The failover costs gateway_eu exactly one probe and one news request. It also sets
  // USE_EU_MIRROR, so later calls start with the mirror.
  EXPECT_EQ(gateway_eu.count(std::string(PROBE_PATH)), 1u);
  EXPECT_EQ(gateway_eu.count(GATEWAY_NEWS), 1u);
  EXPECT_TRUE(USE_EU_MIRROR.load());
}

TEST_F(News, NoSourceAtAllIsTheFailureText) {
  configure([](NetConfig& cfg) {
    // Every site, every gateway and storage refuse connections, so no source is left and the fixed
    // failure text comes back.
    cfg.gateway_bases = {test::TestServer::refused_base(), test::TestServer::refused_base()};
    cfg.site_bases = {test::TestServer::refused_base(), test::TestServer::refused_base()};
    cfg.storage_site_base = test::TestServer::refused_base();
  });
  auto items = fetch();
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error(), NEWS_FAILED_TEXT);
}

TEST_F(News, HangingSiteEndsAtItsTimeOut) {
  // A 400 ms total budget ends the hanging request, and the fetch then takes site_eu's answer.
  configure([](NetConfig& cfg) { cfg.api_total_timeout = 400ms; });
  site.hang("GET", POSTS);
  site_eu.reply("GET", POSTS, 200, json::array({post(1, {{"title", "После ожидания"}})}).dump());
  auto items = fetch();
  ASSERT_TRUE(items) << items.error();
  EXPECT_EQ(titles(*items), std::vector<std::string>{"После ожидания"});
}

TEST_F(News, HugeBodyIsRefusedNotRead) {
  // A body without end, as fast as the connection takes it (paced in small
  // pieces it would take many seconds to pass the limit on Windows' coarse timer).
  site.on("GET", POSTS, [](const httplib::Request&, httplib::Response& res) {
    // Each call writes 1 MiB of spaces and never ends the body. The static filler is built once
    // and shared by all calls.
    res.set_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
      static const std::string filler(1 << 20, ' ');
      return sink.write(filler.data(), filler.size());
    });
  });
  // The 20 s budget is far longer than the test should take, so the endless body has to be ended
  // by its size, not by the time-out, for the fetch to reach site_eu.
  configure([](NetConfig& cfg) { cfg.api_total_timeout = 20000ms; });
  site_eu.reply("GET", POSTS, 200, json::array({post(1)}).dump());
  auto items = fetch();
  ASSERT_TRUE(items) << items.error();
  EXPECT_EQ(items->size(), 1u);
}

TEST(NewsAddresses, OnlyHttpAndHttpsAddressesAreAccepted) {
  // Spaces are percent-encoded, and an upper-case HTTP scheme comes back in lower case.
  EXPECT_EQ(absolute_http_url("https://cdn.test/a b.png"), "https://cdn.test/a%20b.png");
  EXPECT_EQ(absolute_http_url("HTTP://cdn.test/x"), "http://cdn.test/x");
  // Non-http schemes, a relative path, a scheme with no host and an empty string all give no
  // address.
  EXPECT_EQ(absolute_http_url("file:///etc/passwd"), std::nullopt);
  EXPECT_EQ(absolute_http_url("data:image/png;base64,AAAA"), std::nullopt);
  EXPECT_EQ(absolute_http_url("/relative.png"), std::nullopt);
  EXPECT_EQ(absolute_http_url("https://"), std::nullopt);
  EXPECT_EQ(absolute_http_url(""), std::nullopt);
  // A scheme-relative address takes the base's scheme. A relative path that is not ASCII is
  // resolved and percent-encoded. A javascript: reference is rejected even when a base is given.
  EXPECT_EQ(resolve_http_url("https://site.test/", "//cdn.test/x"), "https://cdn.test/x");
  EXPECT_EQ(resolve_http_url("https://site.test/", "путь/стр"), "https://site.test/%D0%BF%D1%83%D1%82%D1%8C/%D1%81%D1%82%D1%80");
  EXPECT_EQ(resolve_http_url("https://site.test/", "javascript:alert(1)"), std::nullopt);
}

}  // namespace
}  // namespace kelvoran
