#include "launcher/launcher_app.hpp"

#include "launcher/account_skin.hpp"
#include "launcher/builtin_content.hpp"
#include "core/playtime.hpp"
#include "game/launch.hpp"
#include "game/mods_check.hpp"
#include "launcher/game_watch.hpp"
#include "launcher/migration.hpp"
#include "net/auth.hpp"
#include "net/chat.hpp"
#include "net/gateway.hpp"
#include "launcher/offline_packs.hpp"
#include "launcher/starters.hpp"
#include "util/diagnostic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <variant>

namespace kelvoran {

namespace {

constexpr std::string_view LAUNCH_FAILED_LOG = "Ошибка запуска Minecraft: {}\n";
constexpr std::string_view LAUNCH_FAILED = "Ошибка запуска: {}";
constexpr std::string_view LAUNCHED_LOG = "Minecraft успешно запущен!\n";
bool same_file(const ProfileFileDto& a, const ProfileFileDto& b) {
  return a.size == b.size && a.name == b.name && a.directory == b.directory && a.hash == b.hash;
}

constexpr std::string_view CHAT_TEXT_CHANNEL = "text";
constexpr std::string_view MOD_META_TEXTURE_PREFIX = "mod-meta-";
constexpr std::string_view SKIN_HEAD_TEXTURE = "skin_head_runtime";

}  // namespace

bool has_preview_switch(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == PREVIEW_ACCOUNT_SWITCH; });
}

Clock::time_point clock_minus(Clock::time_point now, Clock::duration back) {
  return now.time_since_epoch() >= back ? now - back : now;
}

bool elapsed_more_than(Clock::time_point mark, Clock::time_point now, Clock::duration limit) {
  if (mark >= now) return false;
  return now - mark > limit;
}

void handle_game_files_ready(LauncherApp& app, LaunchPlan plan) {
  app.preparing_client = false;
  app.pack_disk_facts.forget();  // the synchronisation has just changed the files
  if (!app.settings.saved_user) return;
  const std::filesystem::path root = app.settings.game_data_root();

  if (auto refused = mods_check_verdict(check_mods_folders(root, plan.info.files))) {
    app.last_error = std::move(*refused);
    return;
  }

  const SavedUser user = *app.settings.saved_user;
  auto child = launch_game(root, plan.info, user.name, user.uuid, user.access_token, plan.options, plan.profile_name,
                           plan.pack_override, current_gateway_base());
  if (!child) {
    print_diagnostic(stderr, LAUNCH_FAILED_LOG, child.error());
    app.last_error = fmt::format(fmt::runtime(LAUNCH_FAILED), child.error());
    return;
  }

  const auto started = app.clock.monotonic();
  app.last_error.reset();
  app.game_running = true;
  app.game_process = std::move(*child);  // an earlier child is released, neither waited for nor stopped
  app.playtime_mark = started;
  app.play_session.pack = plan.profile_name;
  const int64_t now = app.clock.unix_seconds();
  app.settings.profile_stats[plan.profile_name].last_launch_time = now;
  app.settings.account_profile_stats[user.uuid][plan.profile_name].total.last_launch_time = now;
  (void)save_settings(app.settings);
  app.play_session.account_uuid = user.uuid;
  write_diagnostic(stdout, LAUNCHED_LOG);
}

LauncherApp::LauncherApp(ToolkitContext& ctx, const std::vector<std::string>& args, const StartupHooks& hooks)
    : LauncherApp(ctx, args, hooks, app_event_channel()) {}

LauncherApp::LauncherApp(ToolkitContext& ctx, const std::vector<std::string>& args, const StartupHooks& hooks,
                         std::pair<EventSender, EventReceiver> channel)
    : event_tx(std::move(channel.first)), event_rx(std::move(channel.second)) {
  auto run = [&](const StartupHooks::Step& step) {
    if (step) step(*this, ctx);
  };
  // 1. The fonts are registered by the window layer before this constructor.

  // 2. Settings.
  settings = load_settings();

  // 3. One-time migrations from the older launcher.
  migrate_legacy_session(settings);
  migrate_surv10_last_launch(settings);

  // 4. Background artwork.
  run(hooks.background_artwork);

  // 5. The app event channel: made above (event_tx, event_rx).

  // 6. News: the built-in entries until the news task answers.
  news = built_in_news();
  news_index = 0;

  // 7. Packs: the cached list, else the placeholders.
  auto cached = load_cached_pack_list();
  packs = cached && !cached->empty() ? std::move(*cached) : placeholder_packs();

  // 8. Command line and first page.
  preview_mode = has_preview_switch(args);
  page = (settings.saved_user || preview_mode) ? Page::Library : Page::Login;

  // 9. Preview skin (preview mode only).
  if (preview_mode) run(hooks.preview_skin);

  // 10. Skin view and effect slots; 11. the embedded artwork.
  run(hooks.skin_view);
  run(hooks.artwork_textures);

  // 12. Timers, flags and chat defaults. With these marks the first frame
  // refreshes the server status and checks for a game process at once.
  auto now = clock.monotonic();
  last_status_refresh = clock_minus(now, std::chrono::seconds(60));
  sync_cancel->store(false);
  chat_channel_id = std::string(DEFAULT_CHAT_CHANNEL);
  last_process_check = clock_minus(now, std::chrono::seconds(5));
  playtime_mark = now;

  // 13. Pack icons and backgrounds (decoded off this thread, uploaded by the frames).
  load_offline_profiles(*this, ctx);

  // 14. Remembered pack and its pack state.
  if (settings.selected_profile) {
    for (std::size_t i = 0; i < packs.size(); ++i) {
      if (packs[i].name == *settings.selected_profile) {
        selected_pack_index = i;
        break;
      }
    }
  }
  if (selected_pack_index < packs.size()) ensure_pack_state(*this, packs[selected_pack_index].name, true);

  // 15. Cached account skin.
  run(hooks.cached_account_skin);

  // 16. Start-up tasks, none waited for: update check; session check and pack
  // list when an account is remembered; server status; news.
  spawn_update_check(event_tx);
  if (settings.saved_user) {
    spawn_session_check(event_tx, *settings.saved_user);
    spawn_profiles_load(event_tx, settings.saved_user->access_token);
  }
  spawn_server_status(*this);
  spawn_news(event_tx);
}

void LauncherApp::set_wakeup(const std::function<void()>& wake) {
  event_rx.set_wakeup(wake);
  pack_image_loads.inbox->set_wake(wake);
}

// ---------------------------------------------------------------- dispatcher

void LauncherApp::process_events(ToolkitContext& ctx) {
  while (auto e = event_rx.try_recv()) {
    std::visit([&](auto& payload) { apply(payload, ctx); }, *e);
  }
}

void LauncherApp::apply(event::SignedIn& e, ToolkitContext&) {
  two_factor_pending = false;
  signing_in = false;
  two_factor_code.clear();
  settings.saved_user = SavedUser{e.account.name, e.account.uuid, e.account.accessToken, e.account.textureSkinUrl};
  settings.signed_out = false;
  (void)save_settings(settings);
  if (page == Page::Login || page == Page::Register) page = Page::Library;
  last_error.reset();
  spawn_profiles_load(event_tx, e.account.accessToken);
}

void LauncherApp::apply(event::TwoFactorRequired&, ToolkitContext&) {
  two_factor_pending = true;
  signing_in = false;
  two_factor_code.clear();
  last_error.reset();
}

void LauncherApp::apply(event::TwoFactorFailed& e, ToolkitContext&) {
  two_factor_pending = true;
  signing_in = false;
  last_error = std::move(e.text);
  two_factor_code.clear();
}

void LauncherApp::apply(event::ProfilesLoaded& e, ToolkitContext& ctx) {
  packs = std::move(e.packs);
  load_offline_profiles(*this, ctx);
  bool remembered_found = false;
  if (settings.selected_profile) {
    for (std::size_t i = 0; i < packs.size(); ++i) {
      if (packs[i].name == *settings.selected_profile) {
        selected_pack_index = i;
        remembered_found = true;
        break;
      }
    }
  }
  // A remembered pack that left the list, or an index past the new list's end,
  // must not keep pointing at some other pack or beyond the list.
  if (!remembered_found && (settings.selected_profile || selected_pack_index >= packs.size()))
    selected_pack_index = 0;
  if (remembered_found) spawn_server_status(*this);
  if (page == Page::Mods && selected_pack_index < packs.size())
    ensure_pack_state(*this, packs[selected_pack_index].name, true);
}

void LauncherApp::apply(event::PackBackgroundLoaded& e, ToolkitContext& ctx) {
  pack_backgrounds[e.pack_name] = ctx.load_texture(std::string(PACK_BACKGROUND_TEXTURE_PREFIX) + e.pack_name, e.image, TextureFilter::Linear);
}

void LauncherApp::apply(event::NewsLoaded& e, ToolkitContext&) {
  news = std::move(e.news);
  news_index = 0;
}

void LauncherApp::apply(event::NewsBannerLoaded& e, ToolkitContext& ctx) {
  news_banners[e.key] = ctx.load_texture(e.key, e.image, TextureFilter::Linear);
}

void LauncherApp::apply(event::ServerStatusLoaded& e, ToolkitContext&) {
  server_list = std::move(e.server_name);
  server_tps = e.tps;
  server_players = {e.online, e.limit};
}

void LauncherApp::apply(event::ServerPing& e, ToolkitContext&) { ping_ms = e.millis; }

void LauncherApp::apply(event::SkinLoaded& e, ToolkitContext&) { apply_skin_bytes(*this, e.png, std::move(e.skin)); }

void LauncherApp::apply(event::SkinFetched& e, ToolkitContext&) {
  // Any answer ends the running fetch, also one that arrives after a sign-out.
  skin_refreshing = false;
  if (!settings.saved_user || settings.saved_user->uuid != e.uuid) return;
  if (!e.png) {
    skin_message = std::pair{std::string(SKIN_REFRESH_FAILED_TEXT), true};
    return;
  }
  apply_skin_bytes(*this, *e.png, std::move(e.skin));
  skin_message = std::pair{std::string(SKIN_REFRESH_DONE_TEXT), false};
}

void LauncherApp::apply(event::DownloadProgress& e, ToolkitContext&) { progress = std::move(e.progress); }

void LauncherApp::apply(event::GameFilesReady& e, ToolkitContext&) { handle_game_files_ready(*this, std::move(e.plan)); }

void LauncherApp::apply(event::PackManifestLoaded& e, ToolkitContext&) {
  if (!e.result) {
    PackState& state = pack_states[e.pack_name];
    state.manifest_scan_running = false;
    state.manifest_error = fmt::format(fmt::runtime(MANIFEST_FAILED_TEXT), e.result.error());
    return;
  }
  auto kept = optional_manifest_files(settings, e.pack_name, std::move(*e.result));
  PackState& state = pack_states[e.pack_name];
  state.manifest_scan_running = false;
  state.manifest_error.reset();
  if (std::equal(kept.begin(), kept.end(), state.optional_files.begin(), state.optional_files.end(), same_file))
    return;
  state.optional_files = std::move(kept);
  ensure_pack_state(*this, e.pack_name, true);
}

void LauncherApp::apply(event::FileDownloaded& e, ToolkitContext&) {
  PackState& state = pack_states[e.pack_name];
  state.downloads_in_flight.erase(e.key);
  if (e.error) {
    state.manifest_error = std::move(*e.error);
    return;
  }
  state.manifest_error.reset();
  ++state.files_changes;
  ensure_pack_state(*this, e.pack_name, true);
}

void LauncherApp::apply(event::ModMetaLoaded& e, ToolkitContext& ctx) {
  PackState& state = pack_states[e.pack_name];
  state.meta_lookup_running = false;
  for (auto& [key, result] : e.results) {
    if (result.icon) state.meta_icons[key] = ctx.load_texture(std::string(MOD_META_TEXTURE_PREFIX) + key, *result.icon, TextureFilter::Linear);
    state.mod_meta[key] = std::move(result.meta);
  }
  for (auto& mod : state.optional_mods) {
    ModDescription d = describe_optional_mod(state, mod.key, mod.installed);
    mod.name = std::move(d.name);
    mod.description = std::move(d.description);
    mod.category = std::move(d.category);
  }
  dedupe_and_sort_optional_mods(state.optional_mods);
  state.meta_lookup_wanted = true;
}

void LauncherApp::apply(event::SessionExpired&, ToolkitContext&) {
  if (preparing_client) pack_disk_facts.forget();  // a synchronisation ended part way
  preparing_client = false;
  two_factor_pending = false;
  signing_in = false;
  settings.saved_user.reset();
  (void)save_settings(settings);
  if (!preview_mode) page = Page::Login;
  last_error = std::string(SESSION_EXPIRED_TEXT);
}

void LauncherApp::apply(event::UpdateAvailable& e, ToolkitContext&) { update_offer = std::move(e.release); }

void LauncherApp::apply(event::UpdateStatus& e, ToolkitContext&) {
  if (e.running) {
    update_status = std::move(e.text);
    return;
  }
  updating_launcher = false;
  update_status.reset();
}

void LauncherApp::apply(event::ChatLoaded& e, ToolkitContext&) {
  chat.profile = std::move(e.profile);
  chat.users = std::move(e.users);
  if (e.aux) chat.aux_text = std::move(e.aux->first);
  chat.servers = std::move(e.servers);
  chat.loaded = true;
  spawn_chat_server_load(event_tx, std::string(OFFICIAL_CHAT_SERVER),
                         settings.saved_user ? settings.saved_user->access_token : std::string());
}

void LauncherApp::apply(event::ChatServerLoaded& e, ToolkitContext&) {
  chat.server = e.server;
  if (!chat_channel_id.empty()) {
    spawn_chat_messages_load(*this, chat_channel_id);
    return;
  }
  for (const auto& ch : e.server.channels) {
    if (ch.type == CHAT_TEXT_CHANNEL) {
      chat_channel_id = ch.id;
      spawn_chat_messages_load(*this, chat_channel_id);
      return;
    }
  }
}

void LauncherApp::apply(event::ChatServerAdded& e, ToolkitContext&) {
  bool known = std::any_of(chat.servers.begin(), chat.servers.end(),
                           [&](const ChatServer& s) { return s.id == e.server.id; });
  if (!known) chat.servers.push_back(e.server);
  chat.server = std::move(e.server);
}

void LauncherApp::apply(event::ChatMessagesLoaded& e, ToolkitContext&) { chat.messages = std::move(e.messages); }

void LauncherApp::apply(event::ChatMessageAdded& e, ToolkitContext&) {
  bool known = std::any_of(chat.messages.begin(), chat.messages.end(),
                           [&](const ChatMessage& m) { return m.id == e.message.id; });
  if (!known) chat.messages.push_back(std::move(e.message));
}

void LauncherApp::apply(event::Error& e, ToolkitContext&) {
  // An error ends only the work that sent it: a failed self-update during a
  // synchronisation must not let PLAY start a second one.
  switch (e.source) {
    case ErrorSource::SignIn:
      signing_in = false;
      // Only a sign-in failure can be the gateway asking for the authenticator code.
      if (is_two_factor_text(e.text)) {
        two_factor_pending = true;
        two_factor_code.clear();
        last_error.reset();
        return;
      }
      break;
    case ErrorSource::Sync:
      if (preparing_client) pack_disk_facts.forget();  // a synchronisation ended part way
      preparing_client = false;
      break;
    case ErrorSource::Update:
      break;  // its busy state ends with its last UpdateStatus
  }
  last_error = std::move(e.text);
}

// ---------------------------------------------------------------- frame

void LauncherApp::begin_frame(ToolkitContext& ctx) {
  // 1. Events, and the pack pictures decoded since the last frame.
  process_events(ctx);
  upload_decoded_pack_images(*this, ctx);

  // 2. Queued optional-mod downloads of every pack, all started in this frame.
  std::vector<std::pair<std::string, OptionalModDownload>> taken;
  for (auto& [name, state] : pack_states) {
    for (auto& record : state.download_queue) taken.emplace_back(name, std::move(record));
    state.download_queue.clear();
  }
  if (!taken.empty()) {
    const std::filesystem::path root = settings.game_data_root();
    const std::string base = current_gateway_base();
    for (auto& [name, record] : taken) spawn_optional_mod_download(event_tx, std::move(record), base, root, name);
  }

  // 3. Catalogue lookups of packs whose optional mods changed.
  for (auto& [name, state] : pack_states) {
    if (!state.meta_lookup_wanted || state.meta_lookup_running) continue;
    state.meta_lookup_wanted = false;
    auto requests = build_mod_meta_requests(state);
    if (requests.empty()) continue;
    for (const auto& r : requests) state.meta_requested.insert(r.key);
    state.meta_lookup_running = true;
    spawn_mod_meta_lookup(event_tx, std::move(requests), name);
  }

  auto now = clock.monotonic();
  // 4. Idle turn of the skin preview: a step per frame once it was left alone for 2 s.
  {
    float idle = 0.0f;
    SkinModel& figure = account_skin_view.model;
    if (figure.last_interaction < now) idle = std::chrono::duration<float>(now - figure.last_interaction).count();
    if (idle > SKIN_IDLE_TURN_SECS) figure.yaw = std::fmod(figure.yaw + SKIN_IDLE_TURN_STEP_DEG, 360.0f);
  }

  // 5. Head texture.
  if (pending_skin_head) {
    skin_head_texture = ctx.load_texture(SKIN_HEAD_TEXTURE, *pending_skin_head, TextureFilter::Nearest);
    pending_skin_head.reset();
  }

  // 6. Server status.
  if (elapsed_more_than(last_status_refresh, now, SERVER_STATUS_REFRESH_SECS)) {
    last_status_refresh = now;
    spawn_server_status(*this);
  }

  // 7. Game process watch.
  if (elapsed_more_than(last_process_check, now, GAME_CHECK_SECS)) {
    last_process_check = now;
    watch_game_process(*this);
  }

  // 8. Play-time credit once 5 whole seconds have built up.
  if (game_running) credit_elapsed_playtime(clock.monotonic(), PLAYTIME_CREDIT_MIN_SECS);

  // 9. Next frame within 200 ms.
  ctx.request_repaint_after(REPAINT_AFTER_MS);
}

void LauncherApp::end_frame(ToolkitContext& ctx) {
  // 13. Deferred settings save, held back while a pointer button is down.
  if (settings_save_pending && (!ctx.pointer_button_down() || ctx.close_requested())) {
    settings_save_pending = false;
    auto saved = save_settings(settings);
    if (saved) {
      settings_notice.reset();
    } else {
      settings_notice = settings_save_error_text(saved.error());
    }
  }
}

void LauncherApp::on_exit(bool gl_available) {
  // 1. Final play-time credit, with no minimum.
  if (game_running) credit_elapsed_playtime(clock.monotonic(), std::chrono::seconds(0));
  // 2. The GL objects of the two shader effects, one after the other, while the context exists.
  if (gl_available) {
    if (pack_wave) pack_wave->release_gl();
    if (launch_glass) launch_glass->release_gl();
  }
  // 3. Nothing else: a running game keeps running.
}

void LauncherApp::credit_elapsed_playtime(Clock::time_point now, std::chrono::seconds minimum) {
  if (!play_session.pack || now < playtime_mark) return;
  auto whole = std::chrono::floor<std::chrono::seconds>(now - playtime_mark);
  if (whole.count() <= 0 || whole < minimum) return;
  playtime_mark += whole;
  add_session_playtime(*play_session.pack, static_cast<std::uint64_t>(whole.count()), play_session.account_uuid);
}

void LauncherApp::add_session_playtime(const std::string& pack, std::uint64_t seconds,
                                       const std::optional<std::string>& account_uuid) {
  credit_playtime_at(settings, pack, seconds, account_uuid, clock.unix_seconds());
  // A failed save keeps the credit in memory; the next save writes it.
  (void)save_settings(settings);
}

}  // namespace kelvoran
