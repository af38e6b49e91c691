// The launcher's self-update: the start-up check of the gateway's release list,
// and the installation of a newer build in place of the running executable.
#pragma once

#include "core/api.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"
#include "platform/update_signature.hpp"
#include "util/json_read.hpp"

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kelvoran {

inline constexpr std::string_view LAUNCHER_VERSION = "2026.12.3";
// The release list entry of this launcher's build.
inline constexpr std::string_view LAUNCHER_PLATFORM = "win-x64";
// Anything smaller cannot be the launcher.
inline constexpr std::size_t MIN_UPDATE_SIZE = 1'000'000;
// The whole build is held in memory between the download and the write.
inline constexpr std::uint64_t MAX_UPDATE_SIZE = 512ull << 20;

// The release list: platform name -> build. A name given twice keeps its later entry.
struct LauncherVersionResponse {
  std::map<std::string, PlatformBuildDto> data;
};

// Reads the release list strictly; a missing `data` is an empty list.
std::expected<LauncherVersionResponse, std::string> read_launcher_versions(std::string_view body);

// The numbers of a version text: the pieces between dots, each trimmed of white
// space and read as an optionally "+"-signed decimal that fits 32 bits; other
// pieces are skipped.
std::vector<std::uint32_t> parse_version_parts(std::string_view text);

// Element by element; a list that is the beginning of another is the smaller.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

// The build of this launcher's platform in the list when it is newer than `current`.
std::optional<PlatformBuildDto> newer_release(const LauncherVersionResponse& list,
                                              std::string_view current = LAUNCHER_VERSION);

// Asks the gateway (the base the mirror flag names once the selection is done)
// for the release list and sends UpdateAvailable when it offers a newer build.
// Every failure ends it quietly.
Task<void> check_for_update(EventSender tx);

// The files of one installation.
struct UpdatePaths {
  std::filesystem::path exe;  // the running executable
  std::filesystem::path fresh;  // "{exe}.new": the download
  std::filesystem::path old;  // exe with the extension "exe.old": the replaced build
};
UpdatePaths update_paths(const std::filesystem::path& exe);

// What the installation needs of the running process; tests give a stand-in.
struct UpdateHost {
  // The running executable; none when the system cannot tell it.
  std::function<std::optional<std::filesystem::path>()> executable;
  platform::UpdateTrust trust;
  // Renames a file over another (same folder); the system's rename.
  std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)> rename;
  // Starts the installed build without arguments and ends this process with
  // exit code 0. Returns only where a test observes it.
  std::function<void(const std::filesystem::path&)> restart;
};
// The real process: its own executable, this build's trust, a real restart.
UpdateHost running_launcher();

// Downloads the offered build from the gateway's file store, checks it, puts it
// in place of the running executable (keeping the old one as "exe.old") and
// restarts. Sends UpdateStatus when it starts; a failure sends the update's Error
// with "Ошибка обновления: …" and then UpdateStatus with `running` false.
Task<void> install_update(std::string gateway_base, PlatformBuildDto release, EventSender tx,
                          UpdateHost host = running_launcher());

}  // namespace kelvoran

template <>
struct kelvoran::json::Record<kelvoran::PlatformBuildDto> {
  static constexpr std::string_view name = "PlatformBuildDto";
  static auto fields() {
    using R = kelvoran::PlatformBuildDto;
    return std::tuple(json::field("guid", &R::guid), json::field("version", &R::version),
                      json::field("title", &R::title), json::field("description", &R::description));
  }
};

template <>
struct kelvoran::json::Record<kelvoran::LauncherVersionResponse> {
  static constexpr std::string_view name = "LauncherVersionResponse";
  static auto fields() { return std::tuple(json::defaulted("data", &kelvoran::LauncherVersionResponse::data)); }
};
