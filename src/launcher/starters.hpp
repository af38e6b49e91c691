// Starters of the sign-in, session-check, pack-list and PLAY tasks: each runs on the UI
// thread, copies what its task needs (texts, an ApiClient, a sender clone),
// spawns the task detached and returns at once.
#pragma once

#include "core/events.hpp"
#include "core/settings.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

// The pack-list load with the account's access token.
void spawn_profiles_load(const EventSender& tx, std::string access_token);

// The start-up session check of a remembered account.
void spawn_session_check(const EventSender& tx, const SavedUser& account);

// The first sign-in step (login and password) and the second (with the code).
void spawn_login(const EventSender& tx, std::string login, std::string password);
void spawn_two_factor(const EventSender& tx, std::string login, std::string password, std::string code);

// The start-up check of the gateway's launcher releases.
void spawn_update_check(const EventSender& tx);

// The news at start, with a device identity computed here.
void spawn_news(const EventSender& tx);

class LauncherApp;
struct ModMetaRequest;
struct OptionalModDownload;
struct SyncRequest;

// The tasks a page starts, by the values each is handed; the real ones spawn
// the tasks, tests record what would have been started.
struct TaskStarters {
  std::function<void(SyncRequest)> game_sync;
  std::function<void(std::string gateway_base, PlatformBuildDto release, EventSender tx)> launcher_update;
  std::function<void(const LauncherApp&)> server_status;
};
const TaskStarters& real_task_starters();

// What the server-list task looks for: a status address or a server name (or neither).
struct ServerStatusQuery {
  std::optional<std::string> address;
  std::optional<std::string> name;
  bool operator==(const ServerStatusQuery&) const = default;
};

// The query for the selected pack: its `azlink_name`, trimmed, as an address
// when it starts with "http://" or "https://", else as a name; the pack's own
// name when that is empty; neither without a selectable pack.
ServerStatusQuery server_status_query(const LauncherApp& app);

// The server-list task for the selected pack and the ping task.
void spawn_server_status(const LauncherApp& app);

// The messages of a chat channel, with the remembered account's token (empty without one).
void spawn_chat_messages_load(const LauncherApp& app, std::string channel_id);

// The chat server with the given id.
void spawn_chat_server_load(const EventSender& tx, std::string server_id, std::string access_token);

// The file manifest of a pack for its optional mods.
void spawn_pack_manifest_load(const EventSender& tx, std::string pack_name, const SavedUser& account,
                              std::uint32_t ram_mb);

// One queued optional-mod download into the pack's mods folder.
void spawn_optional_mod_download(const EventSender& tx, OptionalModDownload record, std::string gateway_base,
                                 std::filesystem::path data_root, std::string pack_name);

// The catalogue lookup of a pack's optional mods.
void spawn_mod_meta_lookup(const EventSender& tx, std::vector<ModMetaRequest> requests, std::string pack_name);

// The profile editor's refresh: marks the skin fetch as running and fetches
// the remembered account's skin from the site. Does nothing without a
// remembered account or while a fetch runs.
void start_skin_refresh(LauncherApp& app);

// The update button: marks the launcher as updating and starts the
// installation of the offered build from the gateway base the mirror flag
// names now. Does nothing without an offer or while an update runs.
void start_launcher_update(LauncherApp& app, const TaskStarters& starters = real_task_starters());

// The sign-in form's submit: the trimmed login and the password as typed; does
// nothing while a sign-in runs or a field is empty.
void start_sign_in(LauncherApp& app);

// The two-factor card's confirm: the login and password still in the form and
// the digits of the typed code; does nothing while a sign-in runs or without digits.
void start_two_factor(LauncherApp& app);

// The progress record PLAY starts from.
inline constexpr std::string_view PLAY_PREPARING_STATUS = "Подготовка и проверка базового пакета игры...";

// PLAY on a pack: with a remembered account, marks the client as being
// prepared, clears the last error, resets the progress and the cancel flag and
// starts the synchronisation with the pack's enabled override or else the
// global launch options. False (and nothing started) without a remembered
// account, while the client is being prepared or while a synchronisation still runs.
bool spawn_game_sync(LauncherApp& app, std::string_view profile_name,
                     const TaskStarters& starters = real_task_starters());

}  // namespace kelvoran
