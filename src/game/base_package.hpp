// The base package of a game-data root: the Java runtime and shared assets
// ("shared data") and common game data ("game data"), installed once per root
// from the older launcher's local store or from the site's archive.
#pragma once

#include "core/events.hpp"
#include "core/runtime.hpp"
#include "core/sync_records.hpp"
#include "net/api_client.hpp"
#include "net/http.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

struct NetConfig;

inline constexpr std::string_view BASE_PACKAGE_MARKER = ".base_package_installed";
inline constexpr std::string_view BASE_PACKAGE_TMP = ".base_package.tmp";
// Where an archive is unpacked, and a local copy made, before it moves into the root.
inline constexpr std::string_view BASE_PACKAGE_STAGING = ".base_package.unpack";
inline constexpr std::string_view BASE_PACKAGE_PLATFORM = "windows-x64";
inline constexpr std::uint64_t BASE_PACKAGE_DEFAULT_SIZE = 1'782'632'200;
inline constexpr std::uint64_t BASE_PACKAGE_SHORT_CHECK_MIN = 10'000'001;
// A cancel seen before an archive address is tried (a cancel during the
// transfer says "пользователем" as the file downloads do).
inline constexpr std::string_view BASE_PACKAGE_CANCELLED = "Загрузка отменена";

// The marker's presence (any kind of entry), or a "javaw.exe" (any case) below
// "shared data/runtime" of a fully readable tree, in which case the marker is written.
bool base_package_installed(const std::filesystem::path& root);

// Writes "installed" (9 bytes) to the marker path, replacing any content.
std::expected<void, std::string> write_base_package_marker(const std::filesystem::path& marker);

// The archive addresses in the order they are tried: the storage site, then the
// two site bases in mirror order; the pack id is encoded as one path segment.
std::vector<std::string> base_package_urls(const NetConfig& config, bool use_eu_mirror,
                                           std::string_view profile_name);

// Receives progress reports; called from the task's thread or the HTTP engine's.
using ProgressFn = std::function<void(const SyncProgress&)>;

struct BasePackageJob {
  std::filesystem::path game_data_root;
  // The older launcher's data folder ("Kelvoran" under the roaming application
  // data), when the user's known folders resolve.
  std::optional<std::filesystem::path> local_store_dir;
  // base_package_urls(...), read after the gateway selection.
  std::vector<std::string> archive_urls;
};

// Installs the base package unless it is there. `client` is the file store's
// HTTP client (15 s connect, no total time-out). The failure is the Russian text
// for AppEvent::Error. `cancel` must outlive the task (it is the synchronisation's flag).
Task<std::expected<void, std::string>> ensure_base_package(BasePackageJob job, HttpClient client,
                                                            ProgressFn progress, const std::atomic<bool>& cancel);

// The older launcher's data folder: "Kelvoran" under the roaming application
// data; none unless the profile, roaming and local folders all resolve.
std::optional<std::filesystem::path> local_store_dir();

// As the synchronisation runs it: waits for the gateway selection, takes the
// archive addresses from the configuration in mirror order and the local store
// from local_store_dir(), and reports through the event sender's dropping send.
Task<std::expected<void, std::string>> ensure_base_package(std::filesystem::path game_data_root,
                                                            std::string profile_name, FileStoreClient store,
                                                            EventSender tx, const std::atomic<bool>& cancel);

}  // namespace kelvoran
