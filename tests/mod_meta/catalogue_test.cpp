// The catalogue lookup against a loopback catalogue: chunking, exact request
// shapes, the tag rules and every way an answer can fail.
#include "net/mod_catalogue.hpp"
#include "support/fake_catalogue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvoran {
namespace {

using test::FakeCatalogue;
using test::hash_no;
using MetaResult = std::expected<std::map<std::string, ModMeta>, std::string>;

// Runs one fetch_mod_metadata call to completion on the calling thread through test::run_sync. The
// lambda captures nothing and takes the hashes as a parameter, so the vector is moved into the
// coroutine frame.
MetaResult lookup(std::vector<std::string> hashes) {
  return test::run_sync([](std::vector<std::string> h) -> Task<MetaResult> {
    const HttpClient client = mod_catalogue_client();
    auto r = co_await fetch_mod_metadata(client, std::move(h));
    co_return r;
  }(std::move(hashes)));
}

// Hashes 0 to count-1 in order, so the test can rebuild each chunk's expected body by counting up
// from 0.
std::vector<std::string> hashes(int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(hash_no(i));
  return out;
}

// 0 hashes must send no request at all, 101 must split 100 + 1, and 250 must split 100 + 100 + 50.
TEST(ModCatalogue, ChunksOfAHundredInInputOrderAndProjectsOnlyForChunksWithHits) {
  struct Case {
    int count;
    std::vector<std::size_t> chunk_sizes;
  } cases[] = {{0, {}}, {101, {100, 1}}, {250, {100, 100, 50}}};
  for (const auto& c : cases) {
    FakeCatalogue catalogue;
    // Hits only in the first and the last chunk; the middle one (if any) knows nothing.
    if (c.count > 0) {
      // Hashes 3 and 7 fall in the first chunk. hash_no(count - 1) is 100 for 101 hashes and 249
      // for 250, so it falls in the last chunk. With 250 hashes, chunk 100..199 has no hit and
      // must cause no /projects request.
      catalogue.add_project("AAAA1111", {hash_no(3), hash_no(7)}, "Первый", "https://cdn.example/a.png");
      catalogue.add_project("BBBB2222", {hash_no(c.count - 1)}, "Последний");
    }
    auto result = lookup(hashes(c.count));
    ASSERT_TRUE(result) << result.error();

    // The recorded POSTs are compared by position with consecutive runs of hashes, so chunks must
    // reach the server in input order.
    auto posts = catalogue.requests_to("/version_files");
    ASSERT_EQ(posts.size(), c.chunk_sizes.size()) << c.count;
    int next = 0;
    for (std::size_t i = 0; i < posts.size(); ++i) {
      std::string body = R"({"algorithm":"sha1","hashes":[)";
      // The expected body is compact JSON with no spaces. For 101 hashes the second body is
      // {"algorithm":"sha1","hashes":["<hash_no(100)>"]}.
      for (std::size_t k = 0; k < c.chunk_sizes[i]; ++k) body += (k ? ",\"" : "\"") + hash_no(next++) + "\"";
      body += "]}";
      EXPECT_EQ(posts[i].body, body) << "chunk " << i;
      EXPECT_EQ(posts[i].method, "POST");
      EXPECT_EQ(posts[i].header("Content-Type"), "application/json");
    }
    auto gets = catalogue.requests_to("/projects");
    // One GET per chunk that had at least one hit. Both non-empty cases therefore expect 2: the
    // first and the last chunk.
    EXPECT_EQ(gets.size(), c.count == 0 ? 0u : (c.count > 100 ? 2u : 1u)) << c.count;
    if (c.count == 101) {
      // Both hits of "AAAA1111" ask for the project once; ids go as a form-encoded JSON array.
      EXPECT_EQ(gets[0].target, "/projects?ids=%5B%22AAAA1111%22%5D");
      EXPECT_EQ(gets[1].target, "/projects?ids=%5B%22BBBB2222%22%5D");
    }
    // Every request, POST and GET alike, carries the same User-Agent.
    for (const auto& r : catalogue.server.log()) EXPECT_EQ(r.header("User-Agent"), "Kelvoran-Launcher/2026.12.3");

    if (c.count == 0) {
      EXPECT_TRUE(result->empty());
      continue;
    }
    // Three hashes resolved. The two hashes of "AAAA1111" map to equal ModMeta values.
    ASSERT_EQ(result->size(), 3u);
    // Fields in order are id, title, description, tag and icon. The tag is the fallback because
    // these projects match no VR word and have no category.
    const ModMeta first{"AAAA1111", "Первый", "описание AAAA1111", "Прочее", "https://cdn.example/a.png"};
    EXPECT_EQ(result->at(hash_no(3)), first);
    EXPECT_EQ(result->at(hash_no(7)), first);
    EXPECT_EQ(result->at(hash_no(c.count - 1)),
              (ModMeta{"BBBB2222", "Последний", "описание BBBB2222", "Прочее", std::nullopt}));
  }
}

// All four hashes fit one chunk. Hash 4 is unknown to the catalogue, and hash 3 maps to a project
// missing from the project list.
TEST(ModCatalogue, SeveralProjectsOfOneChunkAreAskedInOneRequest) {
  FakeCatalogue catalogue;
  catalogue.add_project("p1", {hash_no(1)}, "One");
  catalogue.add_project("p2", {hash_no(2)}, "Two");
  catalogue.versions[hash_no(3)] = "gone";  // a version whose project the catalogue no longer lists
  auto result = lookup({hash_no(1), hash_no(2), hash_no(3), hash_no(4)});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->size(), 2u);
  // A hash whose project is absent from the /projects answer is dropped, and the lookup still
  // succeeds.
  EXPECT_FALSE(result->contains(hash_no(3)));
  auto gets = catalogue.requests_to("/projects");
  ASSERT_EQ(gets.size(), 1u);
  // The ids are distinct and ordered by id ("gone", "p1", "p2"), not by hash order. They are
  // joined by %2C, an encoded comma.
  EXPECT_EQ(gets[0].target, "/projects?ids=%5B%22gone%22%2C%22p1%22%2C%22p2%22%5D");
}

// Only the hash "h1" is asked, and its version names "p1". A missing text or icon is allowed, but
// a null title or a wrong JSON type fails the whole lookup.
TEST(ModCatalogue, ProjectRecordsAreReadStrictly) {
  const std::string version = R"({"h1":{"project_id":"p1"}})";
  struct Case {
    const char* projects;
    bool ok;
    ModMeta expected;
  } cases[] = {
      // Missing texts are empty, a missing or null icon is none, unknown keys are skipped.
      {R"([{"id":"p1","extra":[1,2]}])", true, {"p1", "", "", "Прочее", std::nullopt}},
      {R"([{"id":"p1","title":"T","icon_url":null,"additional_categories":["library"]}])", true,
       {"p1", "T", "", "Библиотека", std::nullopt}},
      // The later of two records with one id wins.
      {R"([{"id":"p1","title":"old"},{"id":"p1","title":"new","icon_url":"http://i/x.png"}])", true,
       {"p1", "new", "", "Прочее", "http://i/x.png"}},
      {R"([{"title":"no id"}])", false, {}},
      {R"([{"id":"p1","title":null}])", false, {}},
      {R"([{"id":"p1","categories":"utility"}])", false, {}},
      {R"({"id":"p1"})", false, {}},
      {R"([{"id":"p1"}] trailing)", false, {}},
      {"<html><body>Bad gateway</body></html>", false, {}},
  };
  for (const auto& c : cases) {
    FakeCatalogue catalogue;
    // Canned answers for both endpoints. No project is added, so these bodies are all the server
    // serves.
    catalogue.server.reply("POST", "/version_files", 200, version);
    catalogue.server.reply("GET", "/projects", 200, c.projects);
    auto result = lookup({"h1"});
    // Only success or failure is checked here, not the error text.
    ASSERT_EQ(result.has_value(), c.ok) << c.projects;
    if (c.ok) {
      EXPECT_EQ(result->at("h1"), c.expected) << c.projects;
    }
  }
}

// 200 hashes make two chunks. An empty error_part matches any message, because find("") returns 0.
TEST(ModCatalogue, AnyFailedChunkFailsTheWholeLookup) {
  struct Case {
    const char* name;
    std::function<void(FakeCatalogue&)> setup;
    std::string error_part;
  } cases[] = {
      {"404 on the second chunk's projects",
       [](FakeCatalogue& f) {
         // Hash 1 sits in the first chunk and hash 150 in the second, so two /projects requests
         // are made.
         f.add_project("p1", {hash_no(1)}, "A");
         f.add_project("p2", {hash_no(150)}, "B");
         // The counter is shared through a shared_ptr, so it survives copies of the handler and
         // counts across calls.
         auto calls = std::make_shared<int>(0);
         f.server.on("GET", "/projects", [&f, calls](const httplib::Request& req, httplib::Response& res) {
           // The second /projects call gets a bare 404. Every other call is answered from
           // f.projects using the JSON array in the ids parameter.
           if (++*calls == 2) {
             res.status = 404;
             return;
           }
           nlohmann::json answer = nlohmann::json::array();
           for (const auto& id : nlohmann::json::parse(req.get_param_value("ids"))) answer.push_back(f.projects[id]);
           res.set_content(answer.dump(), "application/json");
         });
       },
       "Modrinth ответил 404 Not Found"},
      {"503 on versions", [](FakeCatalogue& f) { f.server.reply("POST", "/version_files", 503, "busy"); },
       "Modrinth ответил 503 Service Unavailable"},
      {"versions as an array", [](FakeCatalogue& f) { f.server.reply("POST", "/version_files", 200, "[]"); },
       "expected a map"},
      {"version without project", [](FakeCatalogue& f) {
         f.server.reply("POST", "/version_files", 200, R"({"h":{"id":"v"}})");
       }, "missing field `project_id`"},
      {"HTML", [](FakeCatalogue& f) {
         f.server.reply("POST", "/version_files", 200, "<!DOCTYPE html><html></html>", "text/html");
       }, "line 1"},
      {"50 MB answer", [](FakeCatalogue& f) {
         // 50 << 20 gives 52,428,800 spaces.
         f.server.reply("POST", "/version_files", 200, std::string(50u << 20, ' '));
       }, ""},  // refused at the size cap, or by the time-out on a slow machine
      {"no answer in time", [](FakeCatalogue& f) { f.server.hang("POST", "/version_files"); }, ""},
      {"refused", [](FakeCatalogue&) {
         // Runs after the loop has set its own config, so this replacement is the config the
         // lookup sees.
         NetConfig cfg = test::loopback_net_config();
         set_net_config(cfg);  // the base points at a closed port
       }, ""},
  };
  for (const auto& c : cases) {
    FakeCatalogue catalogue;
    // Starts from the current config and changes only the time-out. setup runs afterwards so that
    // it can still override it.
    NetConfig cfg = *net_config();
    // Short enough for the hanging case, long enough for a quick answer under wine on a loaded machine.
    cfg.catalogue_total_timeout = std::chrono::seconds(3);
    set_net_config(cfg);
    c.setup(catalogue);
    auto result = lookup(hashes(200));
    ASSERT_FALSE(result) << c.name;
    EXPECT_NE(result.error().find(c.error_part), std::string::npos) << c.name << ": " << result.error();
    EXPECT_TRUE(result.error().starts_with("Каталог модов ") || result.error().starts_with("Modrinth ответил "))
        << c.name << ": " << result.error();
    // Stops the server while `catalogue`, which the handlers reference, is still alive.
    catalogue.server.stop();
  }
}

// Only ids of hashes that were asked for are checked. An accepted id is 1 to 32 ASCII letters or
// digits, and a rejected one fails before any /projects request.
TEST(ModCatalogue, OnlyAskedHashesReachTheProjectRequestAndTheirIdsMustBeCatalogueIds) {
  const std::string long_id(1500, 'x');
  struct Case {
    const char* name;
    std::string asked_id;  // the project of the one hash asked for
    bool ok;
  } cases[] = {
      {"eight letters and digits", "AbCd1234", true},
      {"thirty-two", std::string(32, 'z'), true},
      {"thirty-three", std::string(33, 'z'), false},
      {"1500 bytes", long_id, false},
      {"empty", "", false},
      {"a path", "../p1", false},
      {"a space", "p 1", false},
      {"a quote", "p\"1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCatalogue catalogue;
    nlohmann::json versions = nlohmann::json::object();
    versions[hash_no(1)] = {{"project_id", c.asked_id}};
    // Hashes nobody asked for, with ids that would swell the next request's address.
    for (int i = 1000; i < 3000; ++i) versions[hash_no(i)] = {{"project_id", long_id}};
    catalogue.server.reply("POST", "/version_files", 200, versions.dump());
    const nlohmann::json projects = nlohmann::json::array({{{"id", c.asked_id}, {"title", "T"}}});
    catalogue.server.reply("GET", "/projects", 200, projects.dump());
    // hash_no(2) has no version entry, so it simply drops out.
    auto result = lookup({hash_no(1), hash_no(2)});
    auto gets = catalogue.requests_to("/projects");
    if (c.ok) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->size(), 1u);
      EXPECT_EQ(result->at(hash_no(1)).title, "T");
      ASSERT_EQ(gets.size(), 1u);
      // A valid id needs no escaping, so it appears verbatim between the encoded brackets and
      // quotes.
      EXPECT_EQ(gets[0].target, "/projects?ids=%5B%22" + c.asked_id + "%22%5D");
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "Каталог модов прислал неверный идентификатор проекта");
      EXPECT_TRUE(gets.empty());
    }
  }
}

// Words in the slug, title or description win over categories. A "vr" counts only as a whole word
// bounded by non-letters such as "(", "-" or the string's end. Category names match
// case-sensitively, and their priority comes from the tag table rather than from list order.
TEST(ModCatalogue, TagFromWordsThenFromTheTableOrder) {
  struct Case {
    std::string slug, title, description;
    std::vector<std::string> categories, additional;
    std::string tag;
  } cases[] = {
      {"", "Vivecraft Companion", "", {"utility"}, {}, "VR"},
      {"", "", "Adds VR hands.", {}, {}, "VR"},
      {"", "", "Virtual Reality support", {}, {}, "VR"},
      {"x", "(VR)", "", {}, {}, "VR"},
      {"", "", "vr-ready", {}, {}, "VR"},
      {"", "", "ends in vr", {}, {}, "VR"},
      {"ovrlay", "", "", {}, {}, "Прочее"},
      {"", "VRChat bridge", "", {}, {}, "Прочее"},
      {"", "Жvr", "", {}, {}, "Прочее"},  // Cyrillic letters join the word
      {"", "", "", {"utility", "optimization"}, {}, "Оптимизация"},
      {"", "", "", {}, {"library"}, "Библиотека"},
      {"", "", "", {"Optimization"}, {}, "Прочее"},
      {"", "", "", {"fabric"}, {}, "Прочее"},
      {"", "", "", {"worldgen"}, {"technology"}, "Технологии"},
  };
  for (const auto& c : cases) {
    ProjectDto p;
    p.slug = c.slug;
    p.title = c.title;
    p.description = c.description;
    p.categories = c.categories;
    p.additional_categories = c.additional;
    // The failure message concatenates the three text fields so that the failing case can be
    // identified.
    EXPECT_EQ(derive_mod_tag(p), c.tag) << c.title << c.description << c.slug;
  }
}

}  // namespace
}  // namespace kelvoran
