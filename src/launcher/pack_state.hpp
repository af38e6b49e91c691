// Per-pack state of the mods view: the pack's mods folder, the server's
// optional mods, queued downloads, catalogue lookups and icon textures. One
// record per pack in LauncherApp::pack_states, touched on the UI thread only.
//
// Some members are known under a second name in the page code's vocabulary:
// `search` = mod_search, `icon_load` = jar_icon_load, `download_queue` =
// pending_downloads, `downloads_in_flight` = pending_download_keys,
// `meta_requested` = requested_meta_keys, `manifest_rescan_requested` =
// rescan_requested, `manifest_error` = mods_status. The names here are the
// ones used in code.
#pragma once

#include "core/api.hpp"
#include "core/channel.hpp"
#include "core/events.hpp"
#include "core/mod_meta.hpp"
#include "core/rgba_image.hpp"
#include "core/runtime.hpp"
#include "core/settings.hpp"
#include "core/toolkit.hpp"
#include "game/downloader.hpp"
#include "game/jar_icon.hpp"
#include "launcher/optional_mods.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvoran {

class LauncherApp;

// Least whole seconds between the starts of two manifest requests of one pack,
// unless a rescan was asked for.
inline constexpr std::chrono::seconds PACK_SCAN_MIN_INTERVAL_SECS{30};

// The jar-icon load of a pack's list: not started, waiting for the loader's
// one answer, or done. Dropping the receiver tells a running loader to stop.
struct JarIconLoad {
  enum class Phase { NotStarted, Loading, Done };
  Phase phase = Phase::NotStarted;
  std::optional<OneShotReceiver<JarIcons>> receiver;  // while Loading
};

struct PackState {
  JarIconLoad icon_load;
  std::map<std::string, Texture> jar_icons;       // "optional-mod-" + key
  std::filesystem::path mods_dir;                 // game folder of the pack + "mods"; empty without one
  std::vector<OptionalMod> optional_mods;
  std::string search;                             // the mods view's search text
  std::vector<ProfileFileDto> optional_files;     // the server's optional mods of the pack
  std::vector<OptionalModDownload> download_queue;  // taken out by the next frame
  std::set<std::string> downloads_in_flight;      // keys queued or downloading
  std::optional<std::string> manifest_error;      // the mods view's error line
  std::optional<std::chrono::steady_clock::time_point> last_manifest_scan;
  std::map<std::string, ModMeta> mod_meta;        // catalogue descriptions by key
  std::set<std::string> meta_requested;           // keys already sent to a lookup
  std::map<std::string, Texture> meta_icons;      // "mod-meta-" + key
  bool manifest_scan_running = false;
  bool manifest_rescan_requested = false;
  bool meta_lookup_running = false;
  bool meta_lookup_wanted = false;
  std::uint64_t files_changes = 0;                // mods switched or downloaded by the launcher
};

using PackStates = std::unordered_map<std::string, PackState>;

// The pack's record, created when missing; its mods folder is recomputed and,
// when it changed or `force` is set, the optional mods are scanned again.
PackState& ensure_pack_state(LauncherApp& app, const std::string& pack_name, bool force);

// ensure_pack_state without force, after starting a manifest request of the
// pack when an account is remembered, none is running, and a rescan was asked
// for or PACK_SCAN_MIN_INTERVAL_SECS have passed since the last start.
PackState& request_pack_scan(LauncherApp& app, const std::string& pack_name);

// A path as text for comparing folders: "\\" turned into "/", trailing "/"
// removed, Unicode lower case.
std::string normalize_path_text(const std::filesystem::path& path);

// The server's optional mods of a pack among a manifest's files: files whose
// path contains "-optional-mod.jar" and lies directly in the pack's mods
// folder (separators and letter case aside), sorted by `directory`.
std::vector<ProfileFileDto> optional_manifest_files(const LauncherSettings& settings, const std::string& pack_name,
                                                    std::vector<ProfileFileDto> files);

// The lookups a pack still needs: one per optional mod whose key was not yet
// requested, in list order.
std::vector<ModMetaRequest> build_mod_meta_requests(const PackState& state);

// Resolves the requests and reports them with AppEvent::ModMetaLoaded.
Task<void> mod_meta_task(std::vector<ModMetaRequest> requests, std::string pack_name, EventSender events);

// Asks the gateway for the pack's file manifest and reports it with
// AppEvent::PackManifestLoaded.
Task<void> pack_manifest_task(std::string pack_name, std::string account_name, std::string account_uuid,
                              std::string access_token, std::uint32_t ram_mb, EventSender events);

}  // namespace kelvoran
