// The dispatcher as a table of events and the state each one leaves, and the
// per-pack state: manifest scans under a fake clock, queued downloads and
// catalogue lookups taken by the frame.
#include "app_fixture.hpp"
#include "launcher/launcher_app.hpp"
#include "launcher/pack_state.hpp"
#include "launcher/starters.hpp"

#include "game/sha1.hpp"
#include "net/gateway.hpp"
#include "support/test_server.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace kelvoran;
using kelvoran::test::FakeClock;
using kelvoran::test::FakeToolkit;
using kelvoran::test::solid_image;
namespace fs = std::filesystem;

namespace {

// Every test runs in its own temporary home with a fake toolkit; applications come from make_app.
class DispatcherTest : public testing::Test {
 protected:
  kelvoran::test::TempHome home_;
  FakeToolkit tk;

  // A fresh application with its game folder in the temporary home.
  std::unique_ptr<LauncherApp> make_app() {
    auto app = std::make_unique<LauncherApp>(tk, std::vector<std::string>{"launcher"});
    // Points the game folder into the temporary home, so each pack's mods folder resolves to the
    // path mods_of gives.
    app->settings.custom_game_dir = (home_.root() / "Games").string();
    return app;
  }
  // The mods folder the application is expected to derive for a pack under the custom game folder.
  fs::path mods_of(const std::string& pack) const { return home_.root() / "Games" / "game data" / pack / "mods"; }
};

// Builds a manifest entry whose file name is the text after the last forward or back slash; with
// no slash, find_last_of gives npos, npos + 1 wraps to 0, and the whole string is the name.
ProfileFileDto file(std::string dir, std::string hash = "aa", std::uint64_t size = 1) {
  std::string name = dir.substr(dir.find_last_of("/\\") + 1);
  return ProfileFileDto{std::move(dir), std::move(name), size, std::move(hash)};
}

ChatChannel channel(std::string id, std::string type) {
  ChatChannel c;
  c.id = std::move(id);
  c.type = std::move(type);
  return c;
}

// An optional mod whose display name is its key, whose file is the key plus ".jar", and whose
// category is the fixed default one.
OptionalMod mod(std::string key, bool installed) {
  OptionalMod m;
  m.key = key;
  m.file_name = key + ".jar";
  m.installed = installed;
  m.name = key;
  m.category = "Прочее";
  return m;
}

}  // namespace

TEST_F(DispatcherTest, EachEventLeavesItsState) {
  struct Case {
    const char* what;
    std::function<void(LauncherApp&)> before;
    std::function<AppEvent()> event;
    std::function<void(const LauncherApp&)> check;
  };
  // Each case runs on a fresh application: the optional before step sets up state, the event is
  // sent and dispatched, and check reads the state it left.
  const std::vector<Case> cases = {
      {"news replace the list and rewind",
       [](LauncherApp& a) { a.news_index = 2; },
       [] { return AppEvent{event::NewsLoaded{{NewsItem{"Заголовок", "01.12.2026", "Текст", {}, {}}}}}; },
       [](const LauncherApp& a) {
         ASSERT_EQ(a.news.size(), 1u);
         EXPECT_EQ(a.news[0].title, "Заголовок");
         // New news also rewinds the shown index to the first item.
         EXPECT_EQ(a.news_index, 0u);
       }},
      {"server status", nullptr, [] { return AppEvent{event::ServerStatusLoaded{"Выживание", 19.5, 12, 300}}; },
       [](const LauncherApp& a) {
         EXPECT_EQ(a.server_list, "Выживание");
         EXPECT_EQ(a.server_tps, 19.5);
         EXPECT_EQ(a.server_players, (std::pair<std::uint32_t, std::uint32_t>{12, 300}));
       }},
      {"ping", nullptr, [] { return AppEvent{event::ServerPing{37}}; },
       [](const LauncherApp& a) { EXPECT_EQ(a.ping_ms, 37u); }},
      {"update offer", nullptr,
       [] { return AppEvent{event::UpdateAvailable{PlatformBuildDto{"g-1", "2027.1.0", "Новое", std::nullopt}}}; },
       [](const LauncherApp& a) {
         ASSERT_TRUE(a.update_offer);
         EXPECT_EQ(a.update_offer->version, "2027.1.0");
         EXPECT_EQ(a.update_offer->guid, "g-1");
       }},
      {"update status", nullptr, [] { return AppEvent{event::UpdateStatus{"Загрузка обновления"}}; },
       [](const LauncherApp& a) { EXPECT_EQ(a.update_status, "Загрузка обновления"); }},
      {"chat loaded",
       nullptr,
       [] {
         ChatUser me;
         me.name = "Steve";
         ChatServer s;
         s.id = "kelvoran-official";
         // Two users and one server are delivered; the first text of the pair becomes the aux
         // text.
         return AppEvent{event::ChatLoaded{me, {me, me}, {s}, std::pair{std::string("первый"), std::string("второй")}}};
       },
       [](const LauncherApp& a) {
         ASSERT_TRUE(a.chat.profile);
         EXPECT_EQ(a.chat.profile->name, "Steve");
         EXPECT_EQ(a.chat.users.size(), 2u);
         EXPECT_EQ(a.chat.aux_text, "первый");
         EXPECT_EQ(a.chat.servers.size(), 1u);
         EXPECT_TRUE(a.chat.loaded);
       }},
      {"chat server keeps a chosen channel",
       nullptr,
       [] {
         ChatServer s;
         s.id = "srv";
         s.channels = {channel("c-text", "text")};
         return AppEvent{event::ChatServerLoaded{s}};
       },
       [](const LauncherApp& a) {
         EXPECT_EQ(a.chat.server->id, "srv");
         // A fresh application already has "chan-general" chosen, and a loaded server does not
         // replace a chosen channel even when it does not list it.
         EXPECT_EQ(a.chat_channel_id, "chan-general");
       }},
      {"chat server picks its first text channel",
       [](LauncherApp& a) { a.chat_channel_id.clear(); },
       [] {
         ChatServer s;
         // Voice channels are skipped, and only the first text channel, "c-1", is taken.
         s.channels = {channel("c-voice", "voice"), channel("c-1", "text"), channel("c-2", "text")};
         return AppEvent{event::ChatServerLoaded{s}};
       },
       [](const LauncherApp& a) { EXPECT_EQ(a.chat_channel_id, "c-1"); }},
      {"chat server without a text channel",
       [](LauncherApp& a) { a.chat_channel_id.clear(); },
       [] {
         ChatServer s;
         s.channels = {channel("c-voice", "voice")};
         return AppEvent{event::ChatServerLoaded{s}};
       },
       [](const LauncherApp& a) {
         // With no text channel the choice stays empty, but the server is still stored.
         EXPECT_TRUE(a.chat_channel_id.empty());
         EXPECT_TRUE(a.chat.server.has_value());
       }},
      {"chat messages replace the list, whatever their channel",
       [](LauncherApp& a) { a.chat.messages.resize(3); },
       [] {
         ChatMessage m;
         m.id = 5;
         // The channel given with the messages is not compared to the chosen one; the list is
         // replaced anyway.
         return AppEvent{event::ChatMessagesLoaded{{m}, std::string("other-channel")}};
       },
       [](const LauncherApp& a) {
         ASSERT_EQ(a.chat.messages.size(), 1u);
         EXPECT_EQ(a.chat.messages[0].id, 5);
       }},
      {"progress replaces the record", nullptr,
       [] {
         SyncProgress p;
         p.status = "Проверка файлов";
         p.percent = 40.0f;
         return AppEvent{event::DownloadProgress{p}};
       },
       [](const LauncherApp& a) {
         EXPECT_EQ(a.progress.status, "Проверка файлов");
         EXPECT_EQ(a.progress.percent, 40.0f);
       }},
      {"skin for the remembered account",
       [](LauncherApp& a) {
         a.settings.saved_user = SavedUser{"Steve", "uuid-1", "t", std::nullopt};
         a.skin_refreshing = true;
       },
       [] { return AppEvent{event::SkinFetched{"uuid-1", std::vector<std::uint8_t>{1, 2, 3}}}; },
       [](const LauncherApp& a) {
         EXPECT_FALSE(a.skin_refreshing);
         // A skin for the saved account's uuid ends the refresh and sets the done text with false
         // as its flag.
         EXPECT_EQ(a.skin_message, (std::pair{std::string(SKIN_REFRESH_DONE_TEXT), false}));
       }},
      {"manifest failure keeps the old optional files",
       [](LauncherApp& a) {
         auto& st = a.pack_states["Surv10"];
         st.manifest_scan_running = true;
         st.optional_files = {file("game data/Surv10/mods/a-optional-mod.jar")};
       },
       [] {
         // A failed manifest ends the running scan and stores the server's message behind a fixed
         // prefix, leaving the earlier optional files as they were.
         return AppEvent{event::PackManifestLoaded{std::unexpected(std::string("Сервер недоступен")), "Surv10"}};
       },
       [](const LauncherApp& a) {
         const auto& st = a.pack_states.at("Surv10");
         EXPECT_FALSE(st.manifest_scan_running);
         EXPECT_EQ(st.manifest_error, "Список модов с сервера не получен: Сервер недоступен");
         EXPECT_EQ(st.optional_files.size(), 1u);
       }},
      {"manifest keeps the optional jars directly in the pack's mods folder, sorted",
       [](LauncherApp& a) { a.pack_states["Surv10"].manifest_error = "старая ошибка"; },
       [] {
         // Kept: a leading slash, backslashes with a leading double one, other letter case of the
         // pack and mods folders, and a ".jar.disabled" file. Dropped: a file in a subfolder, one
         // without the optional suffix, and one of another pack.
         return AppEvent{event::PackManifestLoaded{
             std::vector<ProfileFileDto>{
                 file("/game data/Surv10/mods/z-optional-mod.jar"),
                 file("\\\\game data\\Surv10\\mods\\b-optional-mod.jar"),  // backslashes
                 file("game data/SURV10/MODS/c-optional-mod.jar"),           // other letter case
                 file("game data/Surv10/mods/sub/d-optional-mod.jar"),       // in a subfolder
                 file("game data/Surv10/mods/required.jar"),                 // not optional
                 file("game data/TEST/mods/e-optional-mod.jar"),             // another pack
                 file("game data/Surv10/mods/f-optional-mod.jar.disabled"),
             },
             "Surv10"}};
       },
       [](const LauncherApp& a) {
         const auto& st = a.pack_states.at("Surv10");
         std::vector<std::string> dirs;
         for (const auto& f : st.optional_files) dirs.push_back(f.directory);
         EXPECT_EQ(dirs, (std::vector<std::string>{"/game data/Surv10/mods/z-optional-mod.jar",
                                                   "\\\\game data\\Surv10\\mods\\b-optional-mod.jar",
                                                   "game data/SURV10/MODS/c-optional-mod.jar",
                                                   "game data/Surv10/mods/f-optional-mod.jar.disabled"}));
         EXPECT_FALSE(st.manifest_error.has_value());
         // A successful manifest clears the old error and asks for a new catalogue lookup.
         EXPECT_TRUE(st.meta_lookup_wanted);  // the folder was scanned again
       }},
      {"a failed optional-mod download",
       [](LauncherApp& a) { a.pack_states["TEST"].downloads_in_flight = {"a-optional-mod", "b-optional-mod"}; },
       [] { return AppEvent{event::FileDownloaded{"TEST", "a-optional-mod", std::string("Файл a повреждён")}}; },
       [](const LauncherApp& a) {
         const auto& st = a.pack_states.at("TEST");
         // A failed download removes only its own key from the in-flight set, stores its message
         // as the pack's error, and asks for no lookup.
         EXPECT_EQ(st.downloads_in_flight, (std::set<std::string>{"b-optional-mod"}));
         EXPECT_EQ(st.manifest_error, "Файл a повреждён");
         EXPECT_FALSE(st.meta_lookup_wanted);  // no rescan
       }},
      {"a finished optional-mod download",
       [](LauncherApp& a) {
         auto& st = a.pack_states["TEST"];
         st.downloads_in_flight = {"a-optional-mod"};
         st.manifest_error = "старая ошибка";
       },
       [] { return AppEvent{event::FileDownloaded{"TEST", "a-optional-mod", std::nullopt}}; },
       [](const LauncherApp& a) {
         const auto& st = a.pack_states.at("TEST");
         EXPECT_TRUE(st.downloads_in_flight.empty());
         EXPECT_FALSE(st.manifest_error.has_value());
         // A finished download clears the error and asks for a lookup, so the new file gets listed
         // and described.
         EXPECT_TRUE(st.meta_lookup_wanted);
       }},
      {"catalogue results describe the mods again",
       [](LauncherApp& a) {
         auto& st = a.pack_states["Surv10"];
         st.meta_lookup_running = true;
         // Three mods, but results come only for the first two; the third keeps its defaults.
         st.optional_mods = {mod("a-optional-mod", true), mod("b-optional-mod", false), mod("x_y-optional-mod", true)};
       },
       [] {
         std::map<std::string, ResolvedModMeta> results;
         results["a-optional-mod"] = ResolvedModMeta{ModMeta{"p1", "Общий", "Описание", "Графика", {}}, solid_image(4, 4)};
         results["b-optional-mod"] = ResolvedModMeta{ModMeta{"p2", "Общий", "", "Графика", {}}, std::nullopt};
         return AppEvent{event::ModMetaLoaded{"Surv10", std::move(results)}};
       },
       [](const LauncherApp& a) {
         const auto& st = a.pack_states.at("Surv10");
         EXPECT_FALSE(st.meta_lookup_running);
         EXPECT_TRUE(st.meta_lookup_wanted);
         EXPECT_EQ(st.mod_meta.at("b-optional-mod").project_id, "p2");
         // Only the result with an image gets an icon texture, named "mod-meta-" plus the mod's
         // key.
         ASSERT_EQ(st.meta_icons.size(), 1u);
         EXPECT_EQ(st.meta_icons.at("a-optional-mod").name(), "mod-meta-a-optional-mod");
         ASSERT_EQ(st.optional_mods.size(), 3u);
         // Same titles made distinct, then sorted by (category, name).
         EXPECT_EQ(st.optional_mods[0].name, "Общий · a");
         EXPECT_EQ(st.optional_mods[0].description, "Описание");
         EXPECT_EQ(st.optional_mods[1].name, "Общий · b");
         EXPECT_EQ(st.optional_mods[1].description,
                   "Будет загружен с сервера. Клиентская опциональная модификация сборки.");
         EXPECT_EQ(st.optional_mods[2].name, "x y");
         EXPECT_EQ(st.optional_mods[2].category, "Прочее");
       }},
  };
  for (const auto& c : cases) {
    // Names the failing case in gtest output, since all cases share one test.
    SCOPED_TRACE(c.what);
    auto app = make_app();
    if (c.before) c.before(*app);
    // Asserted so that a send refused by the event channel fails the case instead of checking
    // untouched state.
    ASSERT_TRUE(app->event_tx.try_send(c.event()));
    app->process_events(tk);
    c.check(*app);
  }
}

TEST_F(DispatcherTest, SameOptionalFilesCauseNoRescanAndAChangedOneDoes) {
  auto app = make_app();
  const std::vector<ProfileFileDto> files = {file("game data/Surv10/mods/a-optional-mod.jar", "ab", 10)};
  // Clears the lookup wish, delivers the list, and returns whether handling the manifest asked for
  // a new lookup.
  auto deliver = [&](std::vector<ProfileFileDto> list) {
    app->pack_states["Surv10"].meta_lookup_wanted = false;
    app->event_tx.try_send(AppEvent{event::PackManifestLoaded{std::move(list), "Surv10"}});
    app->process_events(tk);
    return app->pack_states.at("Surv10").meta_lookup_wanted;
  };
  EXPECT_TRUE(deliver(files));
  // The same list again, same hash and size, asks for nothing.
  EXPECT_FALSE(deliver(files));
  auto other_hash = files;
  other_hash[0].hash = "cd";
  EXPECT_TRUE(deliver(other_hash));
  auto other_size = other_hash;
  other_size[0].size = 11;
  EXPECT_TRUE(deliver(other_size));
  // The changed size is now the known one, so delivering it again asks for nothing.
  EXPECT_FALSE(deliver(other_size));
}

TEST_F(DispatcherTest, PackListOnTheModsPageRescansTheSelectedPack) {
  auto app = make_app();
  // Cleared so that only the states the pack list creates remain.
  app->pack_states.clear();  // start-up ensured the state of its first pack
  app->page = Page::Mods;
  app->settings.selected_profile = "TEST";
  ProfileItemDto a, b;
  a.name = "Surv10";
  b.name = "TEST";
  app->event_tx.try_send(AppEvent{event::ProfilesLoaded{{a, b}}});
  app->process_events(tk);
  // The selected pack is found by name among the loaded packs, index 1 for "TEST".
  EXPECT_EQ(app->selected_pack_index, 1u);
  ASSERT_TRUE(app->pack_states.contains("TEST"));
  EXPECT_EQ(app->pack_states.at("TEST").mods_dir, mods_of("TEST"));
  // Only the selected pack is prepared; the other listed pack gets no state.
  EXPECT_FALSE(app->pack_states.contains("Surv10"));
}

TEST_F(DispatcherTest, EnsurePackStateFollowsTheGameFolder) {
  auto app = make_app();
  // A new state gets its mods folder and asks for a catalogue lookup.
  PackState& st = ensure_pack_state(*app, "Surv10", false);
  EXPECT_EQ(st.mods_dir, mods_of("Surv10"));
  EXPECT_TRUE(st.meta_lookup_wanted);
  st.meta_lookup_wanted = false;
  ensure_pack_state(*app, "Surv10", false);
  // The same folder and no force leave the state as it was.
  EXPECT_FALSE(st.meta_lookup_wanted);  // unchanged folder, no force: no scan
  app->settings.custom_game_dir = (home_.root() / "Other").string();
  ensure_pack_state(*app, "Surv10", false);
  // A changed game folder is noticed on the next call: the mods folder is derived again and a
  // lookup is wanted.
  EXPECT_EQ(st.mods_dir, home_.root() / "Other" / "game data" / "Surv10" / "mods");
  EXPECT_TRUE(st.meta_lookup_wanted);

  // A pack name that is not a plain folder name has no folder and is not scanned.
  PackState& bad = ensure_pack_state(*app, "../evil", true);
  EXPECT_TRUE(bad.mods_dir.empty());
  EXPECT_FALSE(bad.meta_lookup_wanted);
  app->event_tx.try_send(AppEvent{event::PackManifestLoaded{
      std::vector<ProfileFileDto>{file("game data/../evil/mods/x-optional-mod.jar")}, "../evil"}});
  app->process_events(tk);
  // Its manifest is accepted, but no file is kept as optional without a mods folder.
  EXPECT_TRUE(app->pack_states.at("../evil").optional_files.empty());
}

TEST_F(DispatcherTest, ManifestRequestsFollowTheThirtySecondRule) {
  auto app = make_app();
  FakeClock clock;
  clock.install(*app);
  // Without an account nothing is requested.
  PackState& st = request_pack_scan(*app, "Surv10");
  EXPECT_FALSE(st.manifest_scan_running);
  EXPECT_FALSE(st.last_manifest_scan.has_value());

  app->settings.saved_user = SavedUser{"Steve", "uuid-1", "token", std::nullopt};
  // Delivers a failed manifest for the pack, which ends the running scan.
  auto report = [&] {
    app->event_tx.try_send(AppEvent{event::PackManifestLoaded{std::unexpected(std::string("нет")), "Surv10"}});
    app->process_events(tk);
  };
  // A scan counts as started when the recorded scan time changes.
  auto started_now = [&] {
    auto before = st.last_manifest_scan;
    request_pack_scan(*app, "Surv10");
    return st.last_manifest_scan != before;
  };

  EXPECT_TRUE(started_now());  // the first call of the mods view
  EXPECT_TRUE(st.manifest_scan_running);
  clock.advance(std::chrono::seconds(1));
  // Refused at 1 s because the first scan still runs.
  EXPECT_FALSE(started_now());
  report();
  clock.advance(std::chrono::milliseconds(28'999));  // 29.999 s after the start
  // Refused even though nothing runs, because 30 s have not yet passed since the last start.
  EXPECT_FALSE(started_now());
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(started_now());  // 30 s

  // One that reports after 40 s lets the next call start at once; not before it reports.
  clock.advance(std::chrono::seconds(40));
  // At 70 s, 40 s after the last start, but that scan has not reported, so nothing starts.
  EXPECT_FALSE(started_now());
  report();
  EXPECT_TRUE(started_now());

  // A rescan request starts one a second later, but never while one runs.
  report();
  clock.advance(std::chrono::seconds(1));
  st.manifest_rescan_requested = true;
  // Only 1 s after the last start, but the rescan request lifts the 30 s wait and is then cleared.
  EXPECT_TRUE(started_now());
  EXPECT_FALSE(st.manifest_rescan_requested);
  st.manifest_rescan_requested = true;
  EXPECT_FALSE(started_now());
  // While a scan runs the request is refused and kept for a later call.
  EXPECT_TRUE(st.manifest_rescan_requested);

  // A clock that went backwards counts as too soon.
  report();
  st.manifest_rescan_requested = false;
  // A last scan time one hour ahead of now is treated as too soon, not as long ago.
  st.last_manifest_scan = clock.mono + std::chrono::hours(1);
  EXPECT_FALSE(started_now());
}

TEST_F(DispatcherTest, CatalogueLookupsAskOnlyForNewKeys) {
  auto app = make_app();
  PackState& st = ensure_pack_state(*app, "Surv10", false);
  st.optional_mods = {mod("a-optional-mod", true), mod("b-optional-mod", false)};
  st.optional_files = {file("game data/Surv10/mods/b-optional-mod.jar.disabled", "HASH-B"),
                       file("game data/Surv10/mods/b-optional-mod.jar", "SECOND")};
  // One request per optional mod, in the order of the list.
  auto requests = build_mod_meta_requests(st);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].key, "a-optional-mod");
  // The installed mod is described from its file in the pack's mods folder, with no hash.
  EXPECT_FALSE(requests[0].sha1.has_value());  // installed, not listed by the server
  EXPECT_EQ(requests[0].path, mods_of("Surv10") / "a-optional-mod.jar");
  // The mod that is not installed is looked up by the hash of the first listed file with its key,
  // the ".jar.disabled" entry, not the later ".jar" one.
  EXPECT_EQ(requests[1].sha1, "HASH-B");  // the first listed file with that key
  EXPECT_FALSE(requests[1].path.has_value());

  // The frame starts the lookup: the wish is taken, the lookup runs, and the requested keys are
  // remembered.
  app->begin_frame(tk);
  EXPECT_FALSE(st.meta_lookup_wanted);
  EXPECT_TRUE(st.meta_lookup_running);
  EXPECT_EQ(st.meta_requested, (std::set<std::string>{"a-optional-mod", "b-optional-mod"}));

  // Once answered, everything was asked already: the wish is dropped and nothing starts.
  app->event_tx.try_send(AppEvent{event::ModMetaLoaded{"Surv10", {}}});
  app->begin_frame(tk);
  EXPECT_FALSE(st.meta_lookup_wanted);
  EXPECT_FALSE(st.meta_lookup_running);
}

TEST(ServerStatusQuery, AddressOrNameFromTheSelectedPack) {
  struct Case {
    std::optional<std::string> azlink;
    ServerStatusQuery expected;
  } cases[] = {
      {"  https://status.example/api  ", {std::string("https://status.example/api"), std::nullopt}},
      {"http://", {std::string("http://"), std::nullopt}},
      {"HTTPS://status.example", {std::nullopt, std::string("HTTPS://status.example")}},
      {" Выживание ", {std::nullopt, std::string("Выживание")}},
      {"", {std::nullopt, std::string("Surv10")}},
      {std::nullopt, {std::nullopt, std::string("Surv10")}},
      {"\u00A0\u2003", {std::nullopt, std::string("Surv10")}},  // Unicode white space only
  };
  kelvoran::test::TempHome home;
  FakeToolkit tk;
  LauncherApp app(tk, {"launcher"});
  for (const auto& c : cases) {
    ProfileItemDto p;
    p.name = "Surv10";
    p.azlink_name = c.azlink;
    app.packs = {p};
    app.selected_pack_index = 0;
    EXPECT_EQ(server_status_query(app), c.expected) << c.azlink.value_or("(none)");
  }
  // An index past the end of the pack list gives an empty query.
  app.selected_pack_index = 1;  // past the end
  EXPECT_EQ(server_status_query(app), ServerStatusQuery{});
}

// Starts the runtime: keep it last in this file.
TEST_F(DispatcherTest, QueuedDownloadsOfTwoPacksStartInOneFrame) {
  kelvoran::test::TestServer store;
  const std::string body_a = "первый мод", body_b = "второй мод";
  // Hashes a body the way the application hashes files on disk, so the server routes match the
  // hashes it will ask for.
  auto hash_of = [&](const std::string& body) {
    const fs::path tmp = home_.root() / "hash-me";
    std::ofstream(tmp, std::ios::binary) << body;
    return sha1_file_hex(tmp).value();
  };
  const std::string hash_a = hash_of(body_a), hash_b = hash_of(body_b);
  store.reply("GET", "/api/v1/file/" + hash_a, 200, body_a, "application/octet-stream");
  store.reply("GET", "/api/v1/file/" + hash_b, 200, body_b, "application/octet-stream");
  NetConfig cfg = kelvoran::test::loopback_net_config();
  // Both gateway bases lead to the same test server, so any base the download picks is answered.
  cfg.gateway_bases = {store.base(), store.base()};
  set_net_config(cfg);
  // Turns the mirror off so every request goes to the gateway bases set above.
  USE_EU_MIRROR.store(false);
  start_runtime(4);

  auto app = make_app();
  // Marks a mod as in flight in its pack and queues its download; the last argument says whether
  // the file is saved enabled.
  auto queue = [&](const std::string& pack, const std::string& key, const std::string& hash, std::size_t size,
                   bool enabled) {
    PackState& st = ensure_pack_state(*app, pack, false);
    st.downloads_in_flight.insert(key);
    st.download_queue.push_back(
        OptionalModDownload{"game data/" + pack + "/mods/" + key + ".jar", key + ".jar", hash, size, enabled});
  };
  queue("Surv10", "a-optional-mod", hash_a, body_a.size(), true);
  queue("TEST", "b-optional-mod", hash_b, body_b.size(), false);

  // One frame takes both packs' queues, not only that of the selected pack.
  app->begin_frame(tk);
  EXPECT_TRUE(app->pack_states.at("Surv10").download_queue.empty());
  EXPECT_TRUE(app->pack_states.at("TEST").download_queue.empty());

  // Dispatches the results until both in-flight sets are empty, giving up after 20 s so a lost
  // download fails the checks below instead of hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((!app->pack_states.at("Surv10").downloads_in_flight.empty() ||
          !app->pack_states.at("TEST").downloads_in_flight.empty()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    app->process_events(tk);
  }
  // Each file is fetched exactly once although two gateway bases are set.
  EXPECT_EQ(store.count("/api/v1/file/" + hash_a), 1u);
  EXPECT_EQ(store.count("/api/v1/file/" + hash_b), 1u);
  EXPECT_TRUE(app->pack_states.at("Surv10").downloads_in_flight.empty());
  EXPECT_TRUE(app->pack_states.at("TEST").downloads_in_flight.empty());
  EXPECT_FALSE(app->pack_states.at("Surv10").manifest_error.has_value());
  EXPECT_TRUE(fs::exists(mods_of("Surv10") / "a-optional-mod.jar"));
  // The mod queued as not enabled is saved under its name with ".disabled" appended.
  EXPECT_TRUE(fs::exists(mods_of("TEST") / "b-optional-mod.jar.disabled"));
  // The rescan after the download lists the mod as installed, in the state it was fetched in.
  const auto& listed = app->pack_states.at("TEST").optional_mods;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].installed);
  EXPECT_FALSE(listed[0].enabled);
  EXPECT_EQ(listed[0].file_name, "b-optional-mod.jar.disabled");
}
