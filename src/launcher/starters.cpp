/*
 * Turns UI actions and start-up needs into detached tasks: each starter copies what its task needs
 * (a sender clone, a fresh ApiClient from device_identity, account fields, texts) and hands the
 * task to spawn, so nothing here waits for a result. Results come back only as events through the
 * copied EventSender. The start_ functions also check and set the app's busy flags before
 * spawning, and the app's event handlers clear signing_in, skin_refreshing, updating_launcher and
 * preparing_client when the matching events arrive. real_task_starters bundles the three starters
 * pages go through, so tests can pass their own TaskStarters.
 */
#include "launcher/starters.hpp"

#include "core/runtime.hpp"
#include "game/sync.hpp"
#include "game/updater.hpp"
#include "game/downloader.hpp"
#include "launcher/launcher_app.hpp"
#include "launcher/news_task.hpp"
#include "launcher/pack_state.hpp"
#include "net/api_client.hpp"
#include "net/auth.hpp"
#include "net/chat.hpp"
#include "net/gateway.hpp"
#include "net/ping.hpp"
#include "net/profiles.hpp"
#include "net/server_status.hpp"
#include "net/session_check.hpp"
#include "net/skin_fetch.hpp"
#include "util/text_helpers.hpp"
#include "util/unicode.hpp"

namespace kelvoran {
namespace {

// These prefixes mark azlink_name as a status address rather than a server name; starts_with is
// case-sensitive, so a prefix written in capitals counts as a name.
constexpr std::string_view HTTP_SCHEME = "http://";
constexpr std::string_view HTTPS_SCHEME = "https://";

}  // namespace

ServerStatusQuery server_status_query(const LauncherApp& app) {
  ServerStatusQuery q;
  // An index past the list, including any index into an empty list, returns both fields empty, so
  // the server-list task gets neither.
  if (app.selected_pack_index >= app.packs.size()) return q;
  const ProfileItemDto& pack = app.packs[app.selected_pack_index];
  // value_or turns a missing azlink_name into empty text, which falls to the pack-name branch; for
  // example, an azlink_name of "  lobby " becomes the name "lobby", and one of only spaces gives
  // pack.name.
  std::string link(trim_unicode_white_space(pack.azlink_name.value_or(std::string())));
  if (link.starts_with(HTTP_SCHEME) || link.starts_with(HTTPS_SCHEME))
    q.address = std::move(link);
  else if (!link.empty())
    q.name = std::move(link);
  else
    q.name = pack.name;
  return q;
}

void spawn_server_status(const LauncherApp& app) {
  EventSender sender = app.event_tx;
  ApiClient api = device_identity();
  // The query is computed now, so selecting another pack later does not change this request.
  ServerStatusQuery query = server_status_query(app);
  spawn(load_server_list(std::move(api), std::move(query.address), std::move(query.name), std::move(sender)));
  // Each spawned task gets its own sender copy.
  EventSender ping_sender = app.event_tx;
  spawn(ping_server(std::move(ping_sender)));
}

void spawn_chat_messages_load(const LauncherApp& app, std::string channel_id) {
  EventSender sender = app.event_tx;
  // Without a remembered account the load still starts, with an empty token.
  std::string token = app.settings.saved_user ? app.settings.saved_user->access_token : std::string();
  spawn(load_chat_messages(std::move(token), std::move(channel_id), std::move(sender)));
}

void spawn_chat_server_load(const EventSender& tx, std::string server_id, std::string access_token) {
  EventSender sender = tx;
  spawn(load_chat_server(std::move(access_token), std::move(server_id), std::move(sender)));
}

void spawn_pack_manifest_load(const EventSender& tx, std::string pack_name, const SavedUser& account,
                              std::uint32_t ram_mb) {
  EventSender sender = tx;
  // The account's name, uuid and token are copied into pack_manifest_task's by-value parameters,
  // so the task does not use the SavedUser after this returns.
  spawn(pack_manifest_task(std::move(pack_name), account.name, account.uuid, account.access_token, ram_mb,
                           std::move(sender)));
}

void spawn_optional_mod_download(const EventSender& tx, OptionalModDownload record, std::string gateway_base,
                                 std::filesystem::path data_root, std::string pack_name) {
  EventSender sender = tx;
  spawn(download_file_task(std::move(record), std::move(gateway_base), std::move(data_root), std::move(pack_name),
                           std::move(sender)));
}

void spawn_mod_meta_lookup(const EventSender& tx, std::vector<ModMetaRequest> requests, std::string pack_name) {
  EventSender sender = tx;
  spawn(mod_meta_task(std::move(requests), std::move(pack_name), std::move(sender)));
}

void spawn_profiles_load(const EventSender& tx, std::string access_token) {
  EventSender sender = tx;
  ApiClient api = device_identity();
  spawn(load_profiles(std::move(api), std::move(access_token), std::move(sender)));
}

void spawn_session_check(const EventSender& tx, const SavedUser& account) {
  EventSender sender = tx;
  ApiClient api = device_identity();
  spawn(check_session(account.name, account.access_token, account.uuid, std::move(api), std::move(sender)));
}

void spawn_news(const EventSender& tx) {
  EventSender sender = tx;
  ApiClient api = device_identity();
  spawn(news_task(std::move(api), std::move(sender)));
}

void spawn_login(const EventSender& tx, std::string login, std::string password) {
  EventSender sender = tx;
  ApiClient api = device_identity();
  spawn(login_task(std::move(api), std::move(login), std::move(password), std::move(sender)));
}

void spawn_two_factor(const EventSender& tx, std::string login, std::string password, std::string code) {
  EventSender sender = tx;
  ApiClient api = device_identity();
  spawn(two_factor_task(std::move(api), std::move(login), std::move(password), std::move(code),
                        std::move(sender)));
}

void spawn_update_check(const EventSender& tx) {
  EventSender sender = tx;
  spawn(check_for_update(std::move(sender)));
}

void start_skin_refresh(LauncherApp& app) {
  // Setting the flag before spawning makes a second click in the same frame return here; it is
  // cleared when SkinFetched arrives for this account's uuid.
  if (!app.settings.saved_user || app.skin_refreshing) return;
  const SavedUser& user = *app.settings.saved_user;
  app.skin_refreshing = true;
  EventSender sender = app.event_tx;
  spawn(skin_refresh_task(user.name, user.uuid, user.texture_url, std::move(sender)));
}

const TaskStarters& real_task_starters() {
  // Built once on the first call and shared afterwards; the lambdas fill TaskStarters' fields in
  // order: game_sync, launcher_update, server_status.
  static const TaskStarters starters{
      [](SyncRequest request) { spawn(sync_game_files(std::move(request))); },
      [](std::string gateway_base, PlatformBuildDto release, EventSender tx) {
        spawn(install_update(std::move(gateway_base), std::move(release), std::move(tx)));
      },
      [](const LauncherApp& app) { spawn_server_status(app); },
  };
  return starters;
}

void start_launcher_update(LauncherApp& app, const TaskStarters& starters) {
  if (!app.update_offer || app.updating_launcher) return;
  app.updating_launcher = true;
  // current_gateway_base is read at click time, and the offer is copied into the by-value
  // PlatformBuildDto parameter.
  starters.launcher_update(current_gateway_base(), *app.update_offer, app.event_tx);
}

void start_sign_in(LauncherApp& app) {
  std::string login(trim_unicode_white_space(app.login_input));
  std::string password = app.password_input;
  // The check runs on the trimmed login, so a login of only spaces counts as empty and nothing
  // starts.
  if (login.empty() || password.empty() || app.signing_in) return;
  app.signing_in = true;
  // Clearing the old error lets the form show only the outcome of this attempt.
  app.last_error.reset();
  spawn_login(app.event_tx, std::move(login), std::move(password));
}

void start_two_factor(LauncherApp& app) {
  std::string login(trim_unicode_white_space(app.login_input));
  std::string password = app.password_input;
  std::string code = keep_digits(app.two_factor_code);
  // Only the code is checked; the login and password are sent even when empty.
  if (code.empty() || app.signing_in) return;
  app.signing_in = true;
  app.last_error.reset();
  spawn_two_factor(app.event_tx, std::move(login), std::move(password), std::move(code));
}

bool spawn_game_sync(LauncherApp& app, std::string_view profile_name, const TaskStarters& starters) {
  if (!app.settings.saved_user || app.preparing_client) return false;
  // Two runs on one folder would write the same files.
  if (app.sync_running->exchange(true)) return false;
  const SavedUser& user = *app.settings.saved_user;
  auto over = app.settings.pack_launch_overrides.find(std::string(profile_name));
  // The override is found by exact pack name; an entry that exists but is disabled falls back to
  // the global options.
  const bool pack_override = over != app.settings.pack_launch_overrides.end() && over->second.enabled;
  // sync_cancel and sync_running are reached through ->, and the request carries them as the app
  // holds them, so the task works on the same flags the app checks.
  SyncRequest req{app.settings.game_data_root(),
                  std::string(profile_name),
                  user.name,
                  user.uuid,
                  user.access_token,
                  pack_override ? over->second.options : app.settings.launch_options(),
                  pack_override,
                  app.event_tx,
                  app.sync_cancel,
                  app.sync_running};
  // The cancel flag is cleared before the task starts, so a cancel left over from an earlier run
  // does not stop this one at once.
  app.sync_cancel->store(false);
  app.preparing_client = true;
  app.last_error.reset();
  // A fresh SyncProgress keeps the last run's numbers off the screen until the first
  // DownloadProgress event.
  app.progress = SyncProgress{};
  app.progress.status = std::string(PLAY_PREPARING_STATUS);
  starters.game_sync(std::move(req));
  return true;
}

}  // namespace kelvoran
