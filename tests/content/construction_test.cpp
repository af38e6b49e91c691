// LauncherApp's start-up order, headless: each step sees what the steps
// before it made, the toolkit's steps run at their places, and the start-up
// tasks start from the state the migrations left.
#include "launcher/launcher_app.hpp"

#include "core/project_dirs.hpp"
#include "launcher/image_cache.hpp"
#include "net/news.hpp"
#include "net/profiles.hpp"
#include "net/session_check.hpp"
#include "support/fake_toolkit.hpp"
#include "support/image_fixtures.hpp"
#include "support/temp_home.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace kelvoran;
using namespace kelvoran::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class Construction : public testing::Test {
 protected:
  void SetUp() override {
    start_runtime(4);
    NetConfig cfg = loopback_net_config();
    cfg.gateway_bases = {gateway_.base(), gateway_.base()};
    set_net_config(cfg);
  }

  // Waits until the gateway has seen a request to the path. The news reach the
  // gateway only after every site has refused, a chain that once took over 10 s
  // under wine on a loaded machine; a failure lists what the gateway did see.
  testing::AssertionResult gateway_saw(std::string_view path) {
    const auto end = std::chrono::steady_clock::now() + WAIT;
    while (std::chrono::steady_clock::now() < end) {
      if (gateway_.count(path) > 0) return testing::AssertionSuccess();
      std::this_thread::sleep_for(5ms);
    }
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "no " << path << " within " << WAIT.count() << " s; the gateway saw:";
    for (const auto& r : gateway_.log()) failure << " " << r.method << " " << r.path << ";";
    return failure;
  }

  static constexpr std::chrono::seconds WAIT{60};

  void write_legacy_account(std::string_view token) {
    const fs::path db = home_.roaming() / "Kelvoran" / "data.db";
    fs::create_directories(db.parent_path());
    std::ofstream(db, std::ios::binary) << "\x01\x02" << R"({"Name":"Steve","Uuid":"u-1","AccessToken":")" << token
                                        << R"("})" << "\xff";
  }

  TempHome home_;
  TestServer gateway_;
  FakeToolkit tk_;
};

// What a hook saw of the object when it ran.
struct Seen {
  std::string step;
  bool account = false;
  std::size_t news = 0;
  std::size_t packs = 0;
  Page page = Page::Settings;
  std::size_t selected = 99;
  std::string channel;
};

StartupHooks recording_hooks(std::vector<Seen>& log) {
  auto step = [&log](std::string name) {
    return [&log, name](LauncherApp& app, ToolkitContext&) {
      log.push_back({name, app.settings.saved_user.has_value(), app.news.size(), app.packs.size(), app.page,
                     app.selected_pack_index, app.chat_channel_id});
    };
  };
  StartupHooks hooks;
  hooks.background_artwork = step("background");
  hooks.preview_skin = step("preview");
  hooks.skin_view = step("skin view");
  hooks.artwork_textures = step("artwork");
  hooks.cached_account_skin = step("cached skin");
  return hooks;
}

}  // namespace

TEST_F(Construction, StepsRunInOrderAndTheMigratedAccountStartsTheSessionCheck) {
  write_legacy_account("tok-legacy");
  LauncherSettings s;
  s.selected_profile = "TEST";
  s.account_profile_stats.clear();
  ASSERT_TRUE(save_settings(s));

  std::vector<Seen> log;
  LauncherApp app(tk_, {"launcher", "--preview-account"}, recording_hooks(log));

  ASSERT_EQ(log.size(), 5u);
  // Artwork after the migrations, before the built-in news.
  EXPECT_EQ(log[0].step, "background");
  EXPECT_TRUE(log[0].account);
  EXPECT_EQ(log[0].news, 0u);
  // The preview skin once packs and page are set.
  EXPECT_EQ(log[1].step, "preview");
  EXPECT_EQ(log[1].news, 3u);
  EXPECT_EQ(log[1].packs, 3u);
  EXPECT_EQ(log[1].page, Page::Library);
  EXPECT_EQ(log[2].step, "skin view");
  EXPECT_EQ(log[3].step, "artwork");
  EXPECT_EQ(log[3].selected, 0u);  // the remembered pack is looked up later
  // The cached skin after the remembered pack and the chat default.
  EXPECT_EQ(log[4].step, "cached skin");
  EXPECT_EQ(log[4].selected, 2u);
  EXPECT_EQ(log[4].channel, "chan-general");

  EXPECT_TRUE(app.preview_mode);
  EXPECT_EQ(app.packs[0].name, "Surv10");
  EXPECT_EQ(app.pack_states.size(), 1u);  // the remembered pack's state only
  EXPECT_TRUE(app.pack_states.contains("TEST"));
  EXPECT_EQ(app.news[0].title, "10 Сезон");
  EXPECT_EQ(load_settings().saved_user->access_token, "tok-legacy");  // saved by the migration

  // Preview mode does not change which tasks start.
  ASSERT_TRUE(gateway_saw(CHECK_TOKEN_PATH));
  ASSERT_TRUE(gateway_saw(PROFILES_PATH));
  ASSERT_TRUE(gateway_saw(GATEWAY_NEWS_PATH));  // the sites refuse, so the news fall back to the gateway
  for (const auto& r : gateway_.log()) {
    if (r.path == CHECK_TOKEN_PATH) {
      EXPECT_NE(r.body.find("tok-legacy"), std::string::npos);
    }
  }
}

TEST_F(Construction, NoAccountNoSwitchOpensSignInAndStartsNoSessionTasks) {
  std::vector<Seen> log;
  LauncherApp app(tk_, {"launcher", "--Preview-Account"}, recording_hooks(log));
  EXPECT_EQ(app.page, Page::Login);
  EXPECT_FALSE(app.preview_mode);
  ASSERT_EQ(log.size(), 4u);  // no preview skin
  EXPECT_EQ(log[1].step, "skin view");
  EXPECT_EQ(app.selected_pack_index, 0u);
  ASSERT_TRUE(gateway_saw(GATEWAY_NEWS_PATH));  // the news always start
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(gateway_.count(CHECK_TOKEN_PATH), 0u);
  EXPECT_EQ(gateway_.count(PROFILES_PATH), 0u);
}

TEST_F(Construction, CachedListFromTheDefaultRootIconsFromTheCustomGameFolder) {
  const fs::path custom = home_.root() / "games";
  const fs::path default_root = default_game_data_root();
  fs::create_directories(default_root / "offline-mode");
  std::ofstream(default_root / "offline-mode" / "profiles.json")
      << R"({"data":[{"name":"Cached1","displayName":"C1"},{"name":"Cached2","displayName":"C2"}]})";
  // The icon of Cached2 lives in its information file under the custom folder.
  fs::create_directories(custom / "offline-mode" / "Cached2");
  const std::string b64 = base64_encode(png_bytes(pattern_image(6, 6)));
  std::ofstream(custom / "offline-mode" / "Cached2" / "profileInfo.json")
      << R"({"data":{"iconBase64":"  )" << b64 << R"(  "}})";

  LauncherSettings s;
  s.custom_game_dir = custom.string();
  s.selected_profile = "Cached2";
  ASSERT_TRUE(save_settings(s));
  LauncherApp app(tk_, {"launcher"});
  ASSERT_EQ(app.packs.size(), 2u);
  EXPECT_EQ(app.packs[0].name, "Cached1");
  EXPECT_EQ(app.selected_pack_index, 1u);
  const auto end = std::chrono::steady_clock::now() + WAIT;
  while (!app.pack_image_loads.idle() && std::chrono::steady_clock::now() < end) {
    app.begin_frame(tk_);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(app.pack_icons.contains("Cached2"));
  EXPECT_EQ(app.pack_icons["Cached2"].width(), 6u);
  EXPECT_FALSE(app.pack_icons.contains("Cached1"));
}

TEST_F(Construction, ARememberedPackMissingFromTheStartListLeavesTheFirstSelected) {
  LauncherSettings s;
  s.selected_profile = "Gone";
  ASSERT_TRUE(save_settings(s));
  LauncherApp app(tk_, {"launcher"});
  EXPECT_EQ(app.selected_pack_index, 0u);
  EXPECT_EQ(app.packs.size(), 3u);
  EXPECT_TRUE(app.pack_states.contains("Surv10"));  // a pack state is always ensured at start
}

TEST_F(Construction, NewsFromTheSiteReplaceTheBuiltInEntriesAndTheirCoversArrive) {
  TestServer site;
  NetConfig cfg = *net_config();
  cfg.site_bases = {site.base(), site.base()};
  set_net_config(cfg);
  const std::string cover = site.url("/storage/posts/cover-image.png");
  site.reply("GET", "/api/posts", 200,
             R"([{"id":7,"title":"Свежая новость","content":"<p>Текст</p>","published_at":"2026-11-01T10:00:00Z",)"
             R"("image":")" + cover + R"("}])");
  site.reply("GET", "/storage/posts/cover-image.png", 200, png_bytes(pattern_image(12, 10)), "image/png");

  LauncherApp app(tk_, {"launcher"});
  ASSERT_EQ(app.news.size(), 3u);  // built in until the site answers
  const auto end = std::chrono::steady_clock::now() + WAIT;
  while (!app.news_banners.contains(cover) && std::chrono::steady_clock::now() < end) {
    app.process_events(tk_);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(app.news.size(), 1u);
  EXPECT_EQ(app.news[0].title, "Свежая новость");
  ASSERT_TRUE(app.news_banners.contains(cover));
  EXPECT_EQ(app.news_banners[cover].width(), 12u);
  EXPECT_TRUE(fs::exists(*project_dirs() / "news_cache" / image_cache_name(cover)));
}
