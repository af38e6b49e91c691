// The picture caches against a loopback site: news covers and pack
// backgrounds fill their caches on the first run and come from disk on the
// next; only a 2xx body that decodes is shown or cached.
#include "launcher/image_cache.hpp"
#include "launcher/launcher_app.hpp"
#include "launcher/news_task.hpp"
#include "launcher/pack_images.hpp"

#include "core/image_decode.hpp"
#include "core/project_dirs.hpp"
#include "support/fake_toolkit.hpp"
#include "support/image_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/test_server.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <thread>

using namespace kelvoran;
using namespace kelvoran::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Checks the launcher's picture caches against a loopback TestServer: news covers through
// news_task and fetch_news_banner_task, pack backgrounds and icons through LauncherApp, plus the
// cache names from image_cache_name and the leftover sweep of store_cache_file. The PictureCaches
// fixture starts a four-thread runtime under a temporary home, points both gateway bases at one
// site and serves a fixed set of pictures. Tests run a task, gather its events with collect, and
// compare the decoded images with these pattern pictures. Several tests run twice, the second time
// with the site stopped, so the second results can only come from files stored on the first run.
const RgbaImage PICTURE_A = pattern_image(40, 30, 1);
const RgbaImage PICTURE_B = pattern_image(40, 30, 2);
const RgbaImage PICTURE_C = pattern_image(24, 24, 3);

// A site with two pictures of the same file name in different folders, an
// HTML page answered 200 under a picture's name, and a picture answered 404.
void serve_pictures(TestServer& site) {
  // A and B share the file name "cover-image.png" in different folders, so a cache keyed on the
  // last path segment alone could not keep both, and tests that expect two files and two distinct
  // pictures would fail.
  site.reply("GET", "/a/cover-image.png", 200, png_bytes(PICTURE_A), "image/png");
  site.reply("GET", "/b/cover-image.png", 200, png_bytes(PICTURE_B), "image/png");
  site.reply("GET", "/c/background-c.jpg", 200, webp_lossless_bytes(PICTURE_C), "image/jpeg");  // the bytes decide
  // A 200 answer with a picture's name but HTML bytes, so only the decode step can keep it out of
  // the cache.
  site.reply("GET", "/html/page-cover.png", 200, "<!DOCTYPE html><html>maintenance</html>", "text/html");
  // A 404 that carries valid PNG bytes, so only the status check can keep it out; decoding alone
  // would accept it.
  site.reply("GET", "/gone/missing-cover.png", 404, png_bytes(PICTURE_C), "image/png");
}

// Counts the entries of a folder; a missing or unreadable folder sets ec and yields 0 instead of
// throwing.
std::size_t files_in(const fs::path& dir) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
  return n;
}

// The events that arrive within the time-out, once `count` have arrived or the time is up.
std::vector<AppEvent> collect(EventReceiver& rx, std::size_t count, std::chrono::milliseconds timeout = 10s) {
  std::vector<AppEvent> out;
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Polls without blocking and sleeps 5 ms when the channel is empty. It returns as soon as
  // `count` events have arrived, so a call with count 1 and a short time-out that comes back empty
  // shows that nothing more arrived in that time.
  while (out.size() < count && std::chrono::steady_clock::now() < end) {
    if (auto e = rx.try_recv()) out.push_back(std::move(*e));
    else std::this_thread::sleep_for(5ms);
  }
  return out;
}

// Keeps only NewsBannerLoaded events, keyed by image address; a second event for the same address
// overwrites the first, so the map's size counts distinct addresses.
std::map<std::string, RgbaImage> banners(const std::vector<AppEvent>& events) {
  std::map<std::string, RgbaImage> out;
  for (const auto& e : events)
    if (auto* b = std::get_if<event::NewsBannerLoaded>(&e)) out[b->key] = b->image;
  return out;
}

NewsFetch fixed_news(std::vector<NewsItem> items) {
  // The lambda holds its own copy of the items, so the fetch can outlive the caller's vector; it
  // ignores the ApiClient, so news_task never contacts a news endpoint.
  return [items](const ApiClient&) -> Task<std::expected<NewsList, std::string>> { co_return items; };
}

class PictureCaches : public testing::Test {
 protected:
  void SetUp() override {
    start_runtime(4);
    NetConfig cfg = loopback_net_config();
    // Both gateway bases name the same site, so whichever base the client picks reaches the served
    // pictures.
    cfg.gateway_bases = {site_.base(), site_.base()};
    set_net_config(cfg);
    serve_pictures(site_);
  }
  // Declared before site_, so the temporary home is set up first and torn down last.
  TempHome home_;
  TestServer site_;
};

}  // namespace

TEST(ImageCacheName, WholeAddressHashedOnlyASafeExtensionKept) {
  EXPECT_NE(image_cache_name("https://a.example/x/cover.png"), image_cache_name("https://a.example/y/cover.png"));
  // The name's first 40 characters are followed by the extension only: ".PNG" with a query and a
  // fragment becomes ".png".
  EXPECT_EQ(image_cache_name("https://a.example/x/cover.PNG?v=1#top").substr(40), ".png");
  const std::string hostile[] = {"https://a.example/../../etc/passwd", "https://a.example/a\\..\\b.png",
                                 "C:\\Windows\\x.png:stream", "https://a.example/x.p/g", "https://a.example/x.exe%2F..",
                                 "", "https://a.example/"};
  for (const auto& address : hostile) {
    const std::string name = image_cache_name(address);
    // Every hostile address, including the empty one and one with no file name, must give a name
    // with no separator, colon or "..", at least 40 characters long, that is its own file name.
    EXPECT_EQ(name.find_first_of("/\\:"), std::string::npos) << name;
    EXPECT_EQ(name.find(".."), std::string::npos) << name;
    EXPECT_GE(name.size(), 40u);
    EXPECT_EQ(fs::path(name).filename().string(), name);
  }
}

TEST_F(PictureCaches, NewsCoversFillTheCacheThenComeFromDiskWithTheSiteDown) {
  const std::vector<NewsItem> news = {
      {"A", "", "", std::nullopt, site_.url("/a/cover-image.png")},
      {"B", "", "", std::nullopt, site_.url("/b/cover-image.png")},
      {"HTML", "", "", std::nullopt, site_.url("/html/page-cover.png")},
      {"404", "", "", std::nullopt, site_.url("/gone/missing-cover.png")},
      {"none", "", "", std::nullopt, std::nullopt},
  };
  // project_dirs() is dereferenced without a check; under the fixture's temporary home it is
  // expected to resolve.
  const fs::path cache = *project_dirs() / "news_cache";
  {
    auto [tx, rx] = app_event_channel();
    run_sync(news_task(ApiClient{}, tx, fixed_news(news)));
    auto first = collect(rx, 1);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<event::NewsLoaded>(first[0]));  // the list comes before any cover
    EXPECT_EQ(std::get<event::NewsLoaded>(first[0]).news.size(), 5u);
    auto got = banners(collect(rx, 2));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[site_.url("/a/cover-image.png")], PICTURE_A);
    EXPECT_EQ(got[site_.url("/b/cover-image.png")], PICTURE_B);
    // The list counts five items, but only two covers arrive: the HTML page, the 404 answer and
    // the item without an image send no banner.
    EXPECT_TRUE(collect(rx, 1, 300ms).empty());  // nothing for the page or the 404
  }
  // Only the two pictures were stored, each under its own name, and nothing else was left behind.
  EXPECT_EQ(files_in(cache), 2u);
  // The stored files must decode, so the cache holds picture bytes and not raw answers.
  EXPECT_TRUE(decode_image_file(cache / image_cache_name(site_.url("/a/cover-image.png"))));
  EXPECT_TRUE(decode_image_file(cache / image_cache_name(site_.url("/b/cover-image.png"))));

  // With the site down, the two covers can only be read from the files checked above.
  site_.stop();
  auto [tx, rx] = app_event_channel();
  run_sync(news_task(ApiClient{}, tx, fixed_news(news)));
  // Three events: the news list followed by the two covers.
  auto got = banners(collect(rx, 3));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[news[0].image.value()], PICTURE_A);
  EXPECT_EQ(got[news[1].image.value()], PICTURE_B);
}

TEST_F(PictureCaches, NewsCoversAreFetchedAFewAtATime) {
  TestServer slow;
  // Each answer takes a while, so covers asked for together are in flight together.
  slow.reply("GET", "/covers/*", 200, png_bytes(PICTURE_A), "image/png", 100ms);
  std::vector<NewsItem> news;
  for (int i = 0; i < 8; ++i)
    news.push_back({"N" + std::to_string(i), "", "", std::nullopt, slow.url("/covers/c" + std::to_string(i) + ".png")});
  auto [tx, rx] = app_event_channel();
  run_sync(news_task(ApiClient{}, tx, fixed_news(news)));
  // Nine events: the list plus one banner for each of the eight covers.
  auto got = banners(collect(rx, 9));
  EXPECT_EQ(got.size(), 8u);
  // Each cover is requested exactly once, and the peak number of concurrent requests stays within
  // NEWS_COVER_LOADERS.
  EXPECT_EQ(slow.log().size(), 8u);
  EXPECT_LE(slow.max_in_flight(), int(NEWS_COVER_LOADERS));
}

TEST_F(PictureCaches, PicturesOverAFewThousandPixelsASideAreRefused) {
  site_.reply("GET", "/wide/cover-4096.png", 200, png_bytes(pattern_image(4096, 2)), "image/png");
  site_.reply("GET", "/wide/cover-4097.png", 200, png_bytes(pattern_image(4097, 2)), "image/png");
  test::TempDir dir;
  const fs::path kept = dir.path() / "kept.png", refused = dir.path() / "refused.png";
  // 4096 pixels wide is still accepted; one more pixel, 4097, is refused.
  auto fetched = run_sync(fetch_image(site_.url("/wide/cover-4096.png"), HttpClient{}, kept));
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->width, 4096u);
  EXPECT_FALSE(run_sync(fetch_image(site_.url("/wide/cover-4097.png"), HttpClient{}, refused)));
  EXPECT_TRUE(load_cached_image(kept));
  EXPECT_FALSE(fs::exists(refused));  // never cached, so never decoded again

  // A too-wide picture written straight to disk is refused by load_cached_image as well, so the
  // limit also holds for cached files.
  std::ofstream(refused, std::ios::binary) << png_bytes(pattern_image(4097, 2));
  EXPECT_FALSE(load_cached_image(refused));
  // The pixel count is bounded too, from the header alone.
  const std::string square = png_header_only(3000, 3000);
  EXPECT_FALSE(read_image_info(std::span(reinterpret_cast<const std::uint8_t*>(square.data()), square.size()),
                               PICTURE_LIMITS));
}

TEST(ImageCacheStore, StaleTemporariesOfItsOwnNamingAreSweptBeforeAStore) {
  test::TempDir dir;
  // An hour back, which the sweep counts as stale; files left with the current time count as
  // writes that may still be in progress.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct Entry {
    std::string name;
    bool old;
    bool stays;
  } entries[] = {
      {"3f2a.png.123456-7.tmp", true, false},  // a killed writer's leftover
      {"mod_meta.json.99-0.tmp", true, false},
      {"3f2a.png.123456-8.tmp", false, true},  // a write that may still be going on
      {"3f2a.png.tmp", true, true},            // not a name the store gives
      {"notes.12-x.tmp", true, true},
      {"3f2a.png", true, true},
  };
  for (const Entry& e : entries) {
    std::ofstream(dir.path() / e.name, std::ios::binary) << "leftover";
    if (e.old) fs::last_write_time(dir.path() / e.name, old_time);
  }
  // The sweep runs as part of this single store; nothing else touches the folder.
  ASSERT_TRUE(store_cache_file(dir.path() / "cover.png", "picture bytes"));
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir.path() / e.name), e.stays) << e.name;
  std::ifstream in(dir.path() / "cover.png", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "picture bytes");
  EXPECT_EQ(files_in(dir.path()), 5u);  // the four that stay and the new file, no temporary of its own
}

TEST_F(PictureCaches, AFailedNewsFetchSendsNothingAndAnUndecodableCacheFileIsReplaced) {
  {
    auto [tx, rx] = app_event_channel();
    NewsFetch failing = [](const ApiClient&) -> Task<std::expected<NewsList, std::string>> {
      co_return std::unexpected(std::string("Не удалось загрузить новости с сервера"));
    };
    // A failed fetch sends nothing at all, not even an error event; the collect below waits 200 ms
    // and expects no event.
    run_sync(news_task(ApiClient{}, tx, failing));
    EXPECT_TRUE(collect(rx, 1, 200ms).empty());
  }
  const std::string address = site_.url("/a/cover-image.png");
  test::TempDir dir;
  const fs::path file = dir.path() / image_cache_name(address);
  // A file under the cover's cache name that does not decode counts as absent.
  std::ofstream(file, std::ios::binary) << "<html>an error page stored by an older build</html>";
  auto [tx, rx] = app_event_channel();
  run_sync(fetch_news_banner_task(address, dir.path(), HttpClient{}, tx));
  auto got = banners(collect(rx, 1));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[address], PICTURE_A);
  // The cover is fetched from the site once, the bad file is overwritten with the picture, and no
  // temporary file is left beside it.
  EXPECT_EQ(site_.count("/a/cover-image.png"), 1u);
  auto stored = decode_image_file(file);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, PICTURE_A);
  EXPECT_EQ(files_in(dir.path()), 1u);

  // Without a cache folder the cover is still shown.
  run_sync(fetch_news_banner_task(site_.url("/b/cover-image.png"), std::nullopt, HttpClient{}, tx));
  // With std::nullopt as the cache folder the banner is still sent, only not stored.
  EXPECT_EQ(banners(collect(rx, 1)).size(), 1u);
}

TEST_F(PictureCaches, PackBackgroundsAndIconsAtStartThenFromDiskWithTheSiteDown) {
  const fs::path root = default_game_data_root();
  // Alpha's icon is inline base64, so it needs no network and survives the site being stopped;
  // Delta's icon text does not decode and yields no icon.
  const std::string icon_b64 = base64_encode(png_bytes(pattern_image(8, 8, 7)));
  fs::create_directories(root / "offline-mode");
  std::ofstream(root / "offline-mode" / "profiles.json")
      << R"({"data":[)"
      << R"({"name":"Alpha","displayName":"A","iconBase64":")" << icon_b64 << R"(","background":")"
      << site_.url("/a/cover-image.png") << R"("},)"
      << R"({"name":"Beta","displayName":"B","background":")" << site_.url("/b/cover-image.png") << R"("},)"
      << R"({"name":"Gamma","displayName":"C","background":")" << site_.url("/html/page-cover.png") << R"("},)"
      << R"({"name":"Delta","displayName":"D","iconBase64":"not base64!","background":")"
      << site_.url("/gone/missing-cover.png") << R"("},)"
      << R"({"name":"Webp","displayName":"W","background":")" << site_.url("/c/background-c.jpg") << R"("},)"
      << R"({"name":"Short","displayName":"E","background":")" << site_.url("/c/bg.jpg") << R"("}]})";
  const fs::path backgrounds = root / "cache" / "backgrounds";

  // Each round handles pending app events and uploads decoded pack images, then checks `done`; it
  // gives up after 10 s and returns false.
  auto pump = [](LauncherApp& app, FakeToolkit& tk, auto done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      app.process_events(tk);
      upload_decoded_pack_images(app, tk);
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  };
  {
    FakeToolkit tk;
    LauncherApp app(tk, {"launcher"});
    ASSERT_EQ(app.packs.size(), 6u);
    ASSERT_TRUE(pump(app, tk, [&] {
      // Three backgrounds are expected (Alpha, Beta, Webp) from six packs: Gamma gets HTML, Delta
      // a 404, and Short is never requested.
      return app.pack_backgrounds.size() == 3 && app.pack_icons.size() == 1 && app.pack_image_loads.idle();
    })) << app.pack_backgrounds.size() << " " << app.pack_icons.size() << " " << app.pack_image_loads.idle();
    // Textures are named "profile_bg_" or "profile_icon_" followed by the pack name.
    EXPECT_EQ(app.pack_backgrounds["Alpha"].name(), "profile_bg_Alpha");
    EXPECT_EQ(app.pack_backgrounds["Beta"].width(), PICTURE_B.width);
    // Webp's address ends in ".jpg" but serves lossless WebP, and it is still decoded; PICTURE_C's
    // width of 24 tells it apart from A and B.
    EXPECT_EQ(app.pack_backgrounds["Webp"].width(), PICTURE_C.width);
    EXPECT_EQ(app.pack_icons["Alpha"].name(), "profile_icon_Alpha");
    EXPECT_EQ(app.pack_icons["Alpha"].width(), 8u);
    // The page and the 404 answer have had their time: neither becomes a texture nor a file.
    std::this_thread::sleep_for(300ms);
    // One more round after the wait, so a late answer for the page or the 404 would have shown up
    // before the counts below.
    app.process_events(tk);
    EXPECT_EQ(app.pack_backgrounds.size(), 3u);
    EXPECT_EQ(files_in(backgrounds), 3u);
    EXPECT_EQ(site_.count("/c/bg.jpg"), 0u);  // "bg.jpg" is too short a name to be a background
    // Every texture upload in this run used linear filtering.
    for (const auto& u : tk.uploads) EXPECT_EQ(u.filter, TextureFilter::Linear);
  }
  site_.stop();
  FakeToolkit tk;
  LauncherApp app(tk, {"launcher"});
  // Only idleness is awaited here; the counts below show that the same three backgrounds and one
  // icon came from disk with the site down.
  ASSERT_TRUE(pump(app, tk, [&] { return app.pack_image_loads.idle(); }));
  EXPECT_EQ(app.pack_backgrounds.size(), 3u);
  EXPECT_TRUE(app.pack_backgrounds.contains("Alpha"));
  EXPECT_TRUE(app.pack_backgrounds.contains("Beta"));
  EXPECT_EQ(app.pack_icons.size(), 1u);
}

TEST_F(PictureCaches, APictureOfTheSameNameInTheTemporaryFolderWins) {
  // The pid in the name keeps parallel test runs from sharing the file in the shared temporary
  // folder.
  const std::string name = "kl-test-bg-" + std::to_string(::getpid()) + ".png";
  const fs::path temp_file = fs::temp_directory_path() / name;
  std::ofstream(temp_file, std::ios::binary) << png_bytes(PICTURE_C);
  const fs::path root = default_game_data_root();
  fs::create_directories(root / "offline-mode");
  std::ofstream(root / "offline-mode" / "profiles.json")
      << R"({"data":[{"name":"Temp","displayName":"T","background":")" << site_.url("/a/" + name) << R"("}]})";
  FakeToolkit tk;
  LauncherApp app(tk, {"launcher"});
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!app.pack_backgrounds.contains("Temp") && std::chrono::steady_clock::now() < end) {
    upload_decoded_pack_images(app, tk);
    std::this_thread::sleep_for(5ms);
  }
  // Removed before the assertions, so an ASSERT failure does not leave the file in the temporary
  // folder.
  fs::remove(temp_file);
  ASSERT_TRUE(app.pack_backgrounds.contains("Temp"));
  EXPECT_EQ(app.pack_backgrounds["Temp"].width(), PICTURE_C.width);
  // The site was never asked for the address, so the picture came from the temporary folder.
  EXPECT_EQ(site_.count("/a/" + name), 0u);
}
