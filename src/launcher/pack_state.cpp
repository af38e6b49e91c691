/*
 * Keeps the mod state of each pack in app.pack_states. It picks out the server files that are
 * optional mods placed directly in the pack's mods folder, and it rescans the folder when the mods
 * path changes or a scan is forced. It also spaces out manifest downloads and builds catalogue
 * requests for mods not yet asked about. The two tasks make the network calls and report back
 * through the event sender as PackManifestLoaded and ModMetaLoaded.
 */
#include "launcher/pack_state.hpp"

#include "core/project_dirs.hpp"
#include "game/mods_folder.hpp"
#include "game/paths.hpp"
#include "launcher/launcher_app.hpp"
#include "launcher/mod_meta_cache.hpp"
#include "net/manifest.hpp"
#include "net/api_client.hpp"
#include "launcher/starters.hpp"
#include "util/unicode.hpp"
#include "util/utf8_lossy.hpp"

#include <algorithm>

namespace kelvoran {
namespace {

constexpr std::string_view OPTIONAL_MOD_JAR = "-optional-mod.jar";

std::filesystem::path pack_mods_dir(const LauncherSettings& settings, const std::string& pack_name) {
  auto folder = game_data_path(settings, pack_name);
  return folder ? *folder / MODS_FOLDER : std::filesystem::path();
}

}  // namespace

// Turns a path into text that can be compared: backslashes become slashes, trailing slashes are
// dropped and the text is lower-cased. Example: "C:\Games\Pack\Mods\" gives "c:/games/pack/mods".
std::string normalize_path_text(const std::filesystem::path& path) {
  std::string text = path_to_utf8_lossy(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  while (!text.empty() && text.back() == '/') text.pop_back();
  return unicode_lower(text);
}

// Keeps the files whose directory, after leading separators are stripped, contains
// "-optional-mod.jar". None are kept when the pack has no folder. The result is sorted by
// directory text, and equal entries keep their order.
std::vector<ProfileFileDto> optional_manifest_files(const LauncherSettings& settings, const std::string& pack_name,
                                                    std::vector<ProfileFileDto> files) {
  std::vector<ProfileFileDto> kept;
  auto pack_folder = game_data_path(settings, pack_name);
  if (!pack_folder) return kept;
  const std::string mods_text = normalize_path_text(*pack_folder / MODS_FOLDER);
  const std::filesystem::path root = settings.game_data_root();
  for (auto& file : files) {
    std::string_view rel = file.directory;
    while (!rel.empty() && (rel.front() == '/' || rel.front() == '\\')) rel.remove_prefix(1);
    if (rel.find(OPTIONAL_MOD_JAR) == std::string_view::npos) continue;
    // Placed as the download places it ("\" a separator on every system), so a
    // root that ends in a separator (a drive root such as "D:\") gives no doubled one.
    const std::filesystem::path joined = join_relative_path(root, rel);
    // Only a file whose parent is the mods folder itself passes. One in a subfolder of mods, or
    // anywhere else, is dropped.
    if (!joined.has_parent_path() || normalize_path_text(joined.parent_path()) != mods_text) continue;
    kept.push_back(std::move(file));
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const ProfileFileDto& a, const ProfileFileDto& b) { return a.directory < b.directory; });
  return kept;
}

PackState& ensure_pack_state(LauncherApp& app, const std::string& pack_name, bool force) {
  std::filesystem::path mods_dir = pack_mods_dir(app.settings, pack_name);
  PackState& state = app.pack_states[pack_name];
  // Without force, an unchanged mods path returns the state untouched. operator[] has already
  // created a default state for a name not seen before.
  if (!force && state.mods_dir == mods_dir) return state;
  state.mods_dir = std::move(mods_dir);
  // A pack name that is not a plain folder name has no folder to scan.
  if (!state.mods_dir.empty()) scan_optional_mods(state);
  return state;
}

PackState& request_pack_scan(LauncherApp& app, const std::string& pack_name) {
  // Without a saved account no manifest is requested, and only the folder state is ensured.
  if (!app.settings.saved_user) return ensure_pack_state(app, pack_name, false);
  const SavedUser account = *app.settings.saved_user;
  PackState& state = app.pack_states[pack_name];
  const auto now = app.clock.monotonic();

  bool start = !state.manifest_scan_running;
  // A running scan blocks a new one. A requested rescan, or a pack never scanned, skips the
  // interval check. The elapsed time is floored to whole seconds, so 29.9 s counts as 29.
  if (start && !state.manifest_rescan_requested && state.last_manifest_scan) {
    // A clock that went backwards counts as too soon.
    start = *state.last_manifest_scan <= now &&
            std::chrono::floor<std::chrono::seconds>(now - *state.last_manifest_scan) >= PACK_SCAN_MIN_INTERVAL_SECS;
  }
  if (start) {
    // The flags and the time are set before spawning, so calls made before the result arrives
    // start no second load.
    state.manifest_scan_running = true;
    state.manifest_rescan_requested = false;
    state.last_manifest_scan = now;
    spawn_pack_manifest_load(app.event_tx, pack_name, account, app.settings.ram_mb);
  }
  return ensure_pack_state(app, pack_name, false);
}

std::vector<ModMetaRequest> build_mod_meta_requests(const PackState& state) {
  std::vector<ModMetaRequest> out;
  for (const auto& mod : state.optional_mods) {
    // Keys already in meta_requested are skipped. This function does not add the keys it returns.
    if (state.meta_requested.contains(mod.key)) continue;
    ModMetaRequest r;
    r.key = mod.key;
    for (const auto& file : state.optional_files) {
      // The hash comes from the first server file with the same key, so a mod missing from the
      // server's list gets none.
      if (optional_mod_key(file) == r.key) {
        r.sha1 = file.hash;
        break;
      }
    }
    // Only an installed mod gets a local path, built from its current file name.
    if (mod.installed) r.path = state.mods_dir / path_from_utf8(mod.file_name);
    out.push_back(std::move(r));
  }
  return out;
}

Task<void> mod_meta_task(std::vector<ModMetaRequest> requests, std::string pack_name, EventSender events) {
  auto results = co_await resolve_mod_meta(std::move(requests));
  AppEvent message = event::ModMetaLoaded{std::move(pack_name), std::move(results)};
  co_await events.send(std::move(message));
}

Task<void> pack_manifest_task(std::string pack_name, std::string account_name, std::string account_uuid,
                              std::string access_token, std::uint32_t ram_mb, EventSender events) {
  ApiClient api = device_identity();
  auto info = co_await fetch_file_manifest(std::move(api), pack_name, std::move(account_name),
                                           std::move(account_uuid), std::move(access_token), ram_mb);
  event::PackManifestLoaded loaded;
  loaded.pack_name = std::move(pack_name);
  // A failed fetch is sent as its error, so the receiver gets an outcome either way.
  if (info)
    loaded.result = std::move(info->files);
  else
    loaded.result = std::unexpected(std::move(info.error()));
  AppEvent message = std::move(loaded);
  co_await events.send(std::move(message));
}

}  // namespace kelvoran
