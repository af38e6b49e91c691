#include "launcher_app.hpp"

#include "game/launch.hpp"
#include "game/mods_check.hpp"
#include "net/auth.hpp"
#include "net/gateway.hpp"
#include "starters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <type_traits>
#include <variant>

namespace kelvoran {

namespace {

constexpr std::string_view LAUNCH_FAILED_LOG = "Ошибка запуска Minecraft: {}\n";
constexpr std::string_view LAUNCH_FAILED = "Ошибка запуска: {}";
constexpr std::string_view LAUNCHED_LOG = "Minecraft успешно запущен!\n";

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
    fmt::print(stdout, fmt::runtime(LAUNCH_FAILED_LOG), child.error());
    std::fflush(stdout);
    app.last_error = fmt::format(fmt::runtime(LAUNCH_FAILED), child.error());
    return;
  }

  const auto started = std::chrono::steady_clock::now();
  app.last_error.reset();
  app.game_running = true;
  app.game_process = std::move(*child);  // an earlier child is released, neither waited for nor stopped
  app.playtime_mark = started;
  app.play_session.pack = plan.profile_name;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  app.settings.profile_stats[plan.profile_name].last_launch_time = now;
  app.settings.account_profile_stats[user.uuid][plan.profile_name].total.last_launch_time = now;
  (void)save_settings(app.settings);
  app.play_session.account_uuid = user.uuid;
  fmt::print(stdout, fmt::runtime(LAUNCHED_LOG));
  std::fflush(stdout);
}

LauncherApp::LauncherApp(ToolkitContext& ctx, const std::vector<std::string>& args)
    : LauncherApp(ctx, args, app_event_channel()) {}

LauncherApp::LauncherApp(ToolkitContext& ctx, const std::vector<std::string>& args,
                         std::pair<EventSender, EventReceiver> channel)
    : event_tx(std::move(channel.first)), event_rx(std::move(channel.second)) {
  (void)ctx;
  // Step 1, the fonts, is done by the window layer before this constructor.

  // 2. Settings.
  settings = load_settings();

  // 3. One-time migrations from the older launcher: not yet built.

  // 4. Background artwork: not yet built (background_texture stays none).

  // 5. The app event channel: made above (event_tx, event_rx).

  // 6. News: the built-in entries are not yet built.
  news_index = 0;

  // 7. Packs: the cached list / placeholder packs are not yet built.

  // 8. Command line and first page.
  preview_mode = has_preview_switch(args);
  page = (settings.saved_user || preview_mode) ? Page::Library : Page::Login;

  // 9. Preview skin (preview mode only): not yet built.
  // 10. Skin view and effect slots: not yet built.
  // 11. Artwork textures: not yet built.

  // 12. Timers, flags and chat defaults. With these marks the first frame
  // refreshes the server status and checks for a game process at once.
  auto now = Clock::now();
  last_status_refresh = clock_minus(now, std::chrono::seconds(60));
  sync_cancel->store(false);
  chat_channel_id = std::string(DEFAULT_CHAT_CHANNEL);
  last_process_check = clock_minus(now, std::chrono::seconds(5));
  playtime_mark = now;

  // 13. Pack icons and backgrounds: not yet built.

  // 14. Remembered pack (its pack state comes with the per-pack state).
  if (settings.selected_profile) {
    for (std::size_t i = 0; i < packs.size(); ++i) {
      if (packs[i].name == *settings.selected_profile) {
        selected_pack_index = i;
        break;
      }
    }
  }

  // 15. Cached account skin: not yet built.

  // 16. Start-up tasks (update check; session check and pack list when an
  // account is remembered; server status; news): the update check, the session
  // check and the pack list are below, the others not yet built.
  spawn_update_check(event_tx);
  if (settings.saved_user) {
    spawn_session_check(event_tx, *settings.saved_user);
    spawn_profiles_load(event_tx, settings.saved_user->access_token);
  }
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
  two_factor_input.clear();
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
  two_factor_input.clear();
  last_error.reset();
}

void LauncherApp::apply(event::TwoFactorFailed& e, ToolkitContext&) {
  two_factor_pending = true;
  signing_in = false;
  last_error = std::move(e.text);
  two_factor_input.clear();
}

void LauncherApp::apply(event::ProfilesLoaded& e, ToolkitContext&) {
  packs = std::move(e.packs);
  // Pack icons, the server-status refresh and the pack state of the mods page
  // follow here once those parts exist.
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
}

void LauncherApp::apply(event::PackBackgroundLoaded& e, ToolkitContext& ctx) {
  pack_backgrounds[e.pack_name] = ctx.load_texture("profile_bg_" + e.pack_name, e.image, TextureFilter::Linear);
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

void LauncherApp::apply(event::SkinLoaded&, ToolkitContext&) {
  // Applied by the skin model once it exists.
}

void LauncherApp::apply(event::SkinFetched& e, ToolkitContext&) {
  if (!settings.saved_user || settings.saved_user->uuid != e.uuid) return;
  skin_refreshing = false;
  if (!e.png) {
    skin_message = std::pair{std::string(SKIN_REFRESH_FAILED_TEXT), true};
    return;
  }
  // The bytes are applied by the skin model once it exists.
  skin_message = std::pair{std::string(SKIN_REFRESH_DONE_TEXT), false};
}

void LauncherApp::apply(event::DownloadProgress& e, ToolkitContext&) { progress = std::move(e.progress); }

void LauncherApp::apply(event::GameFilesReady& e, ToolkitContext&) { handle_game_files_ready(*this, std::move(e.plan)); }

void LauncherApp::apply(event::PackManifestLoaded&, ToolkitContext&) {
  // Applied to the per-pack state once it exists.
}

void LauncherApp::apply(event::FileDownloaded&, ToolkitContext&) {
  // Applied to the per-pack state once it exists.
}

void LauncherApp::apply(event::ModMetaLoaded&, ToolkitContext&) {
  // Applied to the per-pack state once it exists.
}

void LauncherApp::apply(event::SessionExpired&, ToolkitContext&) {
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
  // The chat-server load follows here once the chat client exists.
}

void LauncherApp::apply(event::ChatServerLoaded& e, ToolkitContext&) {
  chat.server = e.server;
  if (!chat_channel_id.empty()) return;  // the messages load follows here once the chat client exists
  for (const auto& ch : e.server.channels) {
    if (ch.type == "text") {
      chat_channel_id = ch.id;
      break;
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
  // Only a sign-in failure can be the gateway asking for the authenticator code.
  bool from_sign_in = signing_in;
  preparing_client = false;
  signing_in = false;
  if (from_sign_in && is_two_factor_text(e.text)) {
    two_factor_pending = true;
    two_factor_input.clear();
    last_error.reset();
    return;
  }
  last_error = std::move(e.text);
}

// ---------------------------------------------------------------- frame

void LauncherApp::begin_frame(ToolkitContext& ctx) {
  // 1. Events.
  process_events(ctx);

  // 2. Queued optional-mod downloads and 3. catalogue lookups: with the per-pack state.
  // 4. Idle turn of the skin preview: with the skin view.

  // 5. Head texture.
  if (pending_skin_head) {
    skin_head_texture = ctx.load_texture("skin_head_runtime", *pending_skin_head, TextureFilter::Nearest);
    pending_skin_head.reset();
  }

  auto now = Clock::now();
  // 6. Server status (its starter comes with the task starters).
  if (elapsed_more_than(last_status_refresh, now, SERVER_STATUS_REFRESH_SECS)) last_status_refresh = now;

  // 7. Game process watch (comes with the process watch).
  if (elapsed_more_than(last_process_check, now, GAME_CHECK_SECS)) last_process_check = now;

  // 8. Play-time credit in whole seconds; the fraction carries over.
  if (game_running && play_session.pack && now >= playtime_mark &&
      now - playtime_mark >= PLAYTIME_CREDIT_MIN_SECS) {
    auto whole = std::chrono::floor<std::chrono::seconds>(Clock::now() - playtime_mark);
    if (whole.count() > 0) {
      playtime_mark += whole;
      credit_playtime(static_cast<std::uint64_t>(whole.count()));
    }
  }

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
  if (game_running && play_session.pack) {
    auto now = Clock::now();
    if (now >= playtime_mark) {
      auto whole = std::chrono::floor<std::chrono::seconds>(now - playtime_mark);
      if (whole.count() > 0) {
        playtime_mark += whole;
        credit_playtime(static_cast<std::uint64_t>(whole.count()));
      }
    }
  }
  // 2. The GL objects of the two shader effects, one after the other, while the context exists.
  if (gl_available) {
    if (pack_wave) pack_wave->release_gl();
    if (launch_glass) launch_glass->release_gl();
  }
  // 3. Nothing else: a running game keeps running.
}

void LauncherApp::credit_playtime(std::uint64_t seconds) {
  // Play-time accounting is not yet built.
  (void)seconds;
}

}  // namespace kelvoran
