// Resolution of mod descriptions through the disk cache, a loopback catalogue
// and icon addresses on the same server.
#include "game/sha1.hpp"
#include "launcher/mod_meta_cache.hpp"
#include "support/fake_catalogue.hpp"
#include "support/image_fixtures.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;
using test::FakeCatalogue;
using test::hash_no;
using Results = std::map<std::string, ResolvedModMeta>;

// A fixed clock value passed to every run. Miss ages are computed against it, and fresh misses are
// recorded with it.
constexpr std::uint64_t NOW = 1'800'000'000;

// The file is read in binary so that texts compare byte for byte.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A request that names only a hash, with no jar path to hash.
ModMetaRequest by_hash(std::string key, std::string sha1) { return {std::move(key), std::move(sha1), std::nullopt}; }

// Each test has its own temporary folder. The data folder is dir/data, holding mod_meta.json and
// icons stored under mod_icons/<project id>.
class ModMetaCacheTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path data() const { return dir / "data"; }
  fs::path cache_file() const { return data() / "mod_meta.json"; }
  fs::path icon_file(const std::string& id) const { return data() / "mod_icons" / id; }

  // Builds a run with or without the data folder and the given clock value, then waits for
  // resolve_mod_meta_in. Results are keyed by request key, and only resolved keys appear.
  Results resolve(std::vector<ModMetaRequest> requests, std::uint64_t now = NOW, bool with_folder = true) {
    ModMetaRun run{with_folder ? std::optional<fs::path>(data()) : std::nullopt, now};
    return test::run_sync(resolve_mod_meta_in(std::move(requests), std::move(run)));
  }
  void write_cache(const std::string& text) { test::write_file(cache_file(), text); }
  // A parse failure marks the test failed but still returns an empty cache, so the expectations
  // that follow keep running.
  ModMetaDiskCache cache_on_disk() const {
    auto c = parse_mod_meta_cache(read_text(cache_file()));
    EXPECT_TRUE(c) << c.error();
    return c.value_or(ModMetaDiskCache{});
  }
};

// Serves a PNG of the given size under /icons/<name>.
void serve_icon(FakeCatalogue& f, const std::string& name, std::uint32_t w, std::uint32_t h) {
  // Encodes a w×h test pattern as PNG and serves it with an image content type.
  f.server.reply("GET", "/icons/" + name, 200, test::png_bytes(test::pattern_image(w, h)), "image/png");
}

// Accepted forms are: an object with hits and misses in any key order with unknown members
// ignored; a two-element array whose hits may be five-element arrays; and an icon_url that is null
// or absent. Refused forms are: missing misses, trailing text, a byte-order mark, wrong array
// lengths, negative or fractional times, duplicate keys, missing tag, and invalid UTF-8.
TEST(ModMetaCacheFile, ReadsEveryAcceptedFormAndRefusesTheRest) {
  const ModMeta full{"p1", "Т", "d", "Магия", "http://i/x.png"};
  const ModMeta bare{"p2", "", "", "Прочее", std::nullopt};
  struct Case {
    std::string text;
    std::optional<ModMetaDiskCache> expected;
  } cases[] = {
      {R"({"hits":{"a":{"project_id":"p1","title":"Т","description":"d","tag":"Магия","icon_url":"http://i/x.png"}},"misses":{"b":5}})",
       ModMetaDiskCache{{{"a", full}}, {{"b", 5}}}},
      {" \n[ {\"a\":[\"p1\",\"Т\",\"d\",\"Магия\",\"http://i/x.png\"]}, {} ] \n", ModMetaDiskCache{{{"a", full}}, {}}},
      {R"({"misses":{},"other":1,"hits":{"c":{"tag":"Прочее","description":"","title":"","project_id":"p2","x":0}}})",
       ModMetaDiskCache{{{"c", bare}}, {}}},
      {R"({"hits":{"c":{"project_id":"p2","title":"","description":"","tag":"Прочее","icon_url":null}},"misses":{"m":18446744073709551615}})",
       ModMetaDiskCache{{{"c", bare}}, {{"m", 18446744073709551615ull}}}},
      {R"({"hits":{}})", std::nullopt},                                  // misses required
      {R"({"hits":{},"misses":{}} x)", std::nullopt},                    // text after the value
      {"\xEF\xBB\xBF{\"hits\":{},\"misses\":{}}", std::nullopt},          // byte-order mark
      {R"([{},{},{}])", std::nullopt},                                   // three elements
      {R"({"hits":{},"misses":{"m":-1}})", std::nullopt},
      {R"({"hits":{},"misses":{"m":1.5}})", std::nullopt},
      {R"({"hits":{},"hits":{},"misses":{}})", std::nullopt},            // a key twice
      {R"({"hits":{"a":{"project_id":"p","title":"t","description":"d"}},"misses":{}})", std::nullopt},
      {R"({"hits":{"a":["p","t","d","g"]},"misses":{}})", std::nullopt},  // array form needs all five
      {"{\"hits\":{\"a\":{\"project_id\":\"\xFF\",\"title\":\"\",\"description\":\"\",\"tag\":\"\"}},\"misses\":{}}",
       std::nullopt},  // invalid UTF-8
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = parse_mod_meta_cache(c.text);
    // Acceptance must match first. Values are compared only when both sides read.
    ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.text;
    if (read) {
      EXPECT_EQ(*read, *c.expected) << c.text;
    }
  }
}

// The written form has no spaces, puts hits before misses, uses a fixed field order with icon_url
// written as null, and escapes quotes.
TEST(ModMetaCacheFile, WrittenCompactWithHitsFirstAndRecordKeysInOrder) {
  ModMetaDiskCache cache;
  cache.hits["a"] = ModMeta{"p1", "Мод \"один\"", "", "Магия", std::nullopt};
  cache.hits["b"] = ModMeta{"p2", "t", "d", "Прочее", "https://i/x.png"};
  cache.misses["c"] = 1800000000;
  const std::string text = serialize_mod_meta_cache(cache);
  EXPECT_EQ(text,
            R"({"hits":{"a":{"project_id":"p1","title":"Мод \"один\"","description":"","tag":"Магия","icon_url":null},)"
            R"("b":{"project_id":"p2","title":"t","description":"d","tag":"Прочее","icon_url":"https://i/x.png"}},)"
            R"("misses":{"c":1800000000}})");
  // Writing and then reading returns an equal cache.
  EXPECT_EQ(parse_mod_meta_cache(text), cache);
}

TEST_F(ModMetaCacheTest, LooksUpOnlyWhatTheCacheLacksAndRecordsHitsAndMisses) {
  FakeCatalogue catalogue;
  const std::string jar_hash = [&] {
    test::write_file(dir / "mods" / "c.jar", "jar bytes");
    return sha1_file_hex(dir / "mods" / "c.jar").value();
  }();
  // The same hash in two cases. The catalogue knows only the lower-case form, and the lookup must
  // still match the upper-case request.
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";
  const std::string lower = "abcdef0123456789abcdef0123456789abcdef01";
  catalogue.add_project("P1", {lower}, "Первый");
  catalogue.add_project("P3", {jar_hash}, "Из файла");
  // An old miss of the hash that is found now leaves the misses.
  write_cache(R"({"hits":{},"misses":{")" + lower + R"(":1}})");

  // Sources: "a" gives its hash in upper case, "b" gives an unknown hash, and "c" gives a jar to
  // hash. "d" has no source, "e" names a missing file, and "a2" repeats a's hash. Only a, a2 and c
  // resolve.
  Results r = resolve({by_hash("a", upper), by_hash("b", hash_no(2)), {"c", std::nullopt, dir / "mods" / "c.jar"},
                       {"d", std::nullopt, std::nullopt}, {"e", std::nullopt, dir / "mods" / "missing.jar"},
                       by_hash("a2", lower)});
  EXPECT_EQ(r.size(), 3u);
  EXPECT_EQ(r.at("a").meta.title, "Первый");
  EXPECT_EQ(r.at("a2").meta, r.at("a").meta);
  EXPECT_EQ(r.at("c").meta.project_id, "P3");
  EXPECT_FALSE(r.at("a").icon);

  auto posts = catalogue.requests_to("/version_files");
  // A single POST carries each hash once, in lower case and in request order. a and a2 share one
  // entry.
  ASSERT_EQ(posts.size(), 1u);  // each pending hash once, lower case
  EXPECT_EQ(posts[0].body, R"({"algorithm":"sha1","hashes":[")" + lower + R"(",")" + hash_no(2) + R"(",")" +
                               jar_hash + R"("]})");

  const ModMetaDiskCache disk = cache_on_disk();
  // The two hits are the lower-case hash and the jar's hash. The only miss is b's hash, stamped
  // NOW.
  EXPECT_EQ(disk.hits.size(), 2u);
  EXPECT_TRUE(disk.hits.contains(lower));
  EXPECT_EQ(disk.misses, (std::map<std::string, std::uint64_t>{{hash_no(2), NOW}}));
  EXPECT_EQ(read_text(cache_file()), serialize_mod_meta_cache(disk));  // the written form

  // Everything known now: no catalogue request, the file is not touched.
  catalogue.server.clear_log();
  // This is the array form, and every requested hash is already a hit. The byte-equal check below
  // proves the file was not rewritten into the object form.
  write_cache(R"([{")" + lower + R"(":["P1","Первый","","Прочее",null]},{}])");
  Results again = resolve({by_hash("a", upper), by_hash("x", lower)});
  EXPECT_EQ(again.size(), 2u);
  EXPECT_EQ(catalogue.server.log().size(), 0u);
  EXPECT_EQ(read_text(cache_file()), R"([{")" + lower + R"(":["P1","Первый","","Прочее",null]},{}])");
}

// A miss is retried once NOW minus its recorded time reaches 86400: 86399 seconds old is not
// retried, 86400 is. Times in the future or equal to NOW are not retried. A retried miss is
// stamped NOW again, while others keep their time.
TEST_F(ModMetaCacheTest, AMissIsRetriedAfterADayAndNotBefore) {
  struct Case {
    std::uint64_t recorded;
    bool looked_up;
  } cases[] = {{NOW - 86399, false}, {NOW - 86400, true}, {NOW - 500000, true}, {NOW + 50, false}, {NOW, false}};
  // Each case gets a fresh catalogue and overwrites the shared cache file.
  for (const auto& c : cases) {
    FakeCatalogue catalogue;
    write_cache(R"({"hits":{},"misses":{")" + hash_no(9) + R"(":)" + std::to_string(c.recorded) + "}}");
    Results r = resolve({by_hash("k", hash_no(9))});
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(catalogue.requests_to("/version_files").size(), c.looked_up ? 1u : 0u) << c.recorded;
    EXPECT_EQ(cache_on_disk().misses.at(hash_no(9)), c.looked_up ? NOW : c.recorded);
  }
}

// The three failures are a 500 from the hash lookup, HTML from the project request, and a hang cut
// short by the total timeout. Each must still return the cached hit and leave the file
// byte-identical.
TEST_F(ModMetaCacheTest, AFailedLookupAnswersFromTheCacheAndLeavesTheFile) {
  const std::string text = R"({"hits":{")" + hash_no(1) +
                           R"(":{"project_id":"P1","title":"Кэш","description":"","tag":"Прочее"}},"misses":{}})";
  struct Case {
    const char* name;
    std::function<void(FakeCatalogue&)> fail;
  } cases[] = {
      {"500", [](FakeCatalogue& f) { f.server.reply("POST", "/version_files", 500, "oops"); }},
      {"html", [](FakeCatalogue& f) { f.server.reply("GET", "/projects", 200, "<html></html>", "text/html"); }},
      {"slow", [](FakeCatalogue& f) { f.server.hang("POST", "/version_files"); }},
  };
  for (const auto& c : cases) {
    FakeCatalogue catalogue;
    catalogue.add_project("P2", {hash_no(2)}, "Новый");
    // The total timeout is shortened to 800 ms so the hanging case ends quickly. The setting is
    // global.
    NetConfig cfg = *net_config();
    cfg.catalogue_total_timeout = std::chrono::milliseconds(800);
    set_net_config(cfg);
    c.fail(catalogue);
    write_cache(text);
    Results r = resolve({by_hash("cached", hash_no(1)), by_hash("new", hash_no(2))});
    ASSERT_EQ(r.size(), 1u) << c.name;
    EXPECT_EQ(r.at("cached").meta.title, "Кэш");
    EXPECT_EQ(read_text(cache_file()), text) << c.name;
    // Stopping the server ends the hung request before the next case starts.
    catalogue.server.stop();
  }
}

// Each broken text (missing misses, trailing garbage, a byte-order mark or binary bytes) counts as
// an empty cache. The hash is then looked up and the file rewritten with one hit.
TEST_F(ModMetaCacheTest, AnUnreadableCacheCountsAsEmptyAndIsRewritten) {
  for (const std::string& broken : std::vector<std::string>{R"({"hits":{}})", R"({"hits":{},"misses":{}}garbage)",
                                                            "\xEF\xBB\xBF{}", "\x01\x02"}) {
    FakeCatalogue catalogue;
    catalogue.add_project("P1", {hash_no(1)}, "A");
    write_cache(broken);
    Results r = resolve({by_hash("k", hash_no(1))});
    EXPECT_EQ(r.size(), 1u);
    EXPECT_EQ(catalogue.requests_to("/version_files").size(), 1u);
    EXPECT_EQ(cache_on_disk().hits.size(), 1u);
  }
}

TEST_F(ModMetaCacheTest, IconsAreFetchedOncePerProjectCachedOnDiskAndRetriedWhenTheyFail) {
  FakeCatalogue catalogue;
  const std::string icon_url = catalogue.server.url("/icons/p1.png");
  catalogue.add_project("P1", {hash_no(1), hash_no(2)}, "A", icon_url);
  catalogue.server.reply("GET", "/icons/p1.png", 404, "");

  // 404: no icon and no file; both keys of the project share the one attempt.
  Results r = resolve({by_hash("a", hash_no(1)), by_hash("b", hash_no(2)), by_hash("c", hash_no(1))});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_FALSE(r.at("a").icon);
  EXPECT_EQ(catalogue.server.count("/icons/p1.png"), 1u);
  EXPECT_FALSE(fs::exists(icon_file("P1")));

  // The next run tries again; the raw bytes land under the project id.
  serve_icon(catalogue, "p1.png", 256, 128);
  r = resolve({by_hash("a", hash_no(1)), by_hash("b", hash_no(2))});
  ASSERT_TRUE(r.at("a").icon);
  EXPECT_EQ(r.at("a").icon->width, 64u);
  EXPECT_EQ(r.at("a").icon->height, 32u);
  EXPECT_EQ(r.at("b").icon, r.at("a").icon);
  EXPECT_EQ(catalogue.server.count("/icons/p1.png"), 2u);
  EXPECT_EQ(read_text(icon_file("P1")), test::png_bytes(test::pattern_image(256, 128)));

  // Later runs read the file and ask nobody.
  catalogue.server.clear_log();
  // The third run decodes the stored file, and the server log stays empty.
  r = resolve({by_hash("a", hash_no(1))});
  ASSERT_TRUE(r.at("a").icon);
  EXPECT_EQ(catalogue.server.log().size(), 0u);

  // A file that no longer decodes is fetched again and replaced.
  test::write_file(icon_file("P1"), "not a picture");
  serve_icon(catalogue, "p1.png", 16, 16);
  r = resolve({by_hash("a", hash_no(1))});
  ASSERT_TRUE(r.at("a").icon);
  EXPECT_EQ(r.at("a").icon->width, 64u);
  EXPECT_EQ(read_text(icon_file("P1")), test::png_bytes(test::pattern_image(16, 16)));
}

TEST_F(ModMetaCacheTest, IconsFromOutsideStayHarmless) {
  FakeCatalogue catalogue;
  serve_icon(catalogue, "ok.png", 32, 32);
  // Redirects the icon request to a file: address, which must not yield an icon.
  catalogue.server.on("GET", "/icons/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "file:///etc/hostname");
  });
  // A valid 8×8 PNG followed by 5 MiB of zero bytes. The oversized reply must not yield an icon.
  catalogue.server.reply("GET", "/icons/huge.png", 200, test::png_bytes(test::pattern_image(8, 8)) + std::string(5u << 20, '\0'),
                         "image/png");
  struct Case {
    std::string project_id;
    std::string icon_url;
    bool icon;
  } cases[] = {
      {"../escape", catalogue.server.url("/icons/ok.png"), true},
      {"..", catalogue.server.url("/icons/ok.png"), true},
      {"a/b", catalogue.server.url("/icons/ok.png"), true},
      {"a\\b", catalogue.server.url("/icons/ok.png"), true},
      {"CON", catalogue.server.url("/icons/ok.png"), true},
      {"", catalogue.server.url("/icons/ok.png"), true},
      {"filelink", "file:///etc/hostname", false},
      {"ftplink", "ftp://127.0.0.1:" + std::to_string(catalogue.server.port()) + "/icons/ok.png", false},
      {"redirected", catalogue.server.url("/icons/to-file"), false},
      {"huge", catalogue.server.url("/icons/huge.png"), false},
  };
  // The catalogue's answers carry only catalogue ids (the lookup refuses any other), so the
  // ids that are no plain file name come from a cache file written by hand.
  int n = 0;
  std::vector<ModMetaRequest> requests;
  ModMetaDiskCache cache;
  for (const auto& c : cases) {
    // Plain ids (non-empty, letters and digits only) go through the catalogue. All other ids are
    // written into the cache file as hits.
    const bool plain_id = std::all_of(c.project_id.begin(), c.project_id.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; });
    if (plain_id && !c.project_id.empty())
      catalogue.add_project(c.project_id, {hash_no(++n)}, "T", c.icon_url);
    else
      cache.hits[hash_no(++n)] = ModMeta{c.project_id, "T", "", "Прочее", c.icon_url};
    // Every case takes its own hash from n. The "#" suffix gives the empty id a non-empty key.
    requests.push_back(by_hash(c.project_id + "#", hash_no(n)));
  }
  write_cache(serialize_mod_meta_cache(cache));
  Results r = resolve(requests);
  ASSERT_EQ(r.size(), std::size(cases));
  for (const auto& c : cases) EXPECT_EQ(r.at(c.project_id + "#").icon.has_value(), c.icon) << c.project_id;

  // Only the data folder's own files exist; nothing landed beside or above it.
  std::vector<std::string> found;
  // The test expects the cache file to be the only regular file under the temporary folder, so no
  // id led to a file being written elsewhere.
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file()) found.push_back(fs::relative(e.path(), dir.path()).generic_string());
  EXPECT_EQ(found, std::vector<std::string>{"data/mod_meta.json"});
  // Six cases point at ok.png and each fetches it once. The ftp address adds no request.
  EXPECT_EQ(catalogue.server.count("/icons/ok.png"), 6u);  // the ftp address was never asked
}

TEST_F(ModMetaCacheTest, OverlappingRunsKeepEachOthersFindings) {
  // The catalogue delays its replies by 300 ms, so both runs read the cache before either writes.
  // Each must merge its finding into what the other wrote.
  FakeCatalogue catalogue(std::chrono::milliseconds(300));  // both runs read the cache before either writes
  catalogue.add_project("P1", {hash_no(1)}, "A");
  catalogue.add_project("P2", {hash_no(2)}, "B");
  // Four runtime threads let both co_spawned runs be in flight together, which max_in_flight
  // confirms.
  start_runtime(4);
  auto run = [&](std::string key, std::string hash) {
    return asio::co_spawn(runtime_context(),
                          resolve_mod_meta_in({by_hash(std::move(key), std::move(hash))}, ModMetaRun{data(), NOW}),
                          asio::use_future);
  };
  auto first = run("a", hash_no(1));
  auto second = run("b", hash_no(2));
  EXPECT_EQ(first.get().size(), 1u);
  EXPECT_EQ(second.get().size(), 1u);
  EXPECT_EQ(catalogue.server.max_in_flight(), 2);
  const ModMetaDiskCache disk = cache_on_disk();
  EXPECT_TRUE(disk.hits.contains(hash_no(1)));
  EXPECT_TRUE(disk.hits.contains(hash_no(2)));
  // The data folder holds only mod_meta.json once both writes finish.
  for (const auto& e : fs::directory_iterator(data())) EXPECT_EQ(e.path().filename(), "mod_meta.json");  // no temporaries left
}

TEST_F(ModMetaCacheTest, WithoutADataFolderOnlyTheNetworkAnswers) {
  FakeCatalogue catalogue;
  serve_icon(catalogue, "p.png", 64, 64);
  catalogue.add_project("P1", {hash_no(1)}, "A", catalogue.server.url("/icons/p.png"));
  // With no data folder, the hit and the icon come from the network, and nothing is written under
  // the temporary folder.
  Results r = resolve({by_hash("k", hash_no(1))}, NOW, false);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r.at("k").icon);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace kelvoran
