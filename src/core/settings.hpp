// The launcher's settings record (`settings.json`) and the records inside it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "util/json_read.hpp"

namespace kelvoran {

// Colour theme preset; written as "kelvoran", "light" or "slate".
enum class ThemePreset : std::uint8_t { Kelvoran = 0, Light = 1, Slate = 2 };

std::string_view theme_preset_name(ThemePreset preset);

// The account that stays signed in between runs. In memory the token is plain;
// on disk it is stored protected.
struct SavedUser {
  std::string name;
  std::string uuid;
  std::string access_token;
  std::optional<std::string> texture_url;

  static json::Result<SavedUser> deserialize(json::Cursor c);
  bool operator==(const SavedUser&) const = default;
};

// The parameters of one game launch.
struct LaunchOptions {
  std::uint32_t ram_mb = 8192;
  std::optional<std::uint32_t> xms_mb;
  std::uint32_t game_width = 900;
  std::uint32_t game_height = 600;
  bool fullscreen = false;
  std::optional<std::string> java_path;
  std::string custom_jvm_args;

  static json::Result<LaunchOptions> deserialize(json::Cursor c);
  bool operator==(const LaunchOptions&) const = default;
};

// One pack's own launch options, in force while `enabled`.
struct PackLaunchOverride {
  bool enabled = false;
  LaunchOptions options;

  static json::Result<PackLaunchOverride> deserialize(json::Cursor c);
  bool operator==(const PackLaunchOverride&) const = default;
};

// Play statistics of one pack.
struct ProfileGameStats {
  std::uint64_t total_playtime_secs = 0;
  std::optional<std::int64_t> last_launch_time;  // Unix seconds

  static json::Result<ProfileGameStats> deserialize(json::Cursor c);
  bool operator==(const ProfileGameStats&) const = default;
};

// Play statistics of one account on one pack.
struct AccountPackStats {
  ProfileGameStats total;
  std::map<std::int64_t, std::uint64_t> playtime_by_day;  // UTC day number -> seconds

  static json::Result<AccountPackStats> deserialize(json::Cursor c);
  bool operator==(const AccountPackStats&) const = default;
};

using ProfileStatsMap = std::map<std::string, ProfileGameStats>;
using AccountStatsMap = std::map<std::string, std::map<std::string, AccountPackStats>>;
using PackOverrideMap = std::map<std::string, PackLaunchOverride>;

// Everything `settings.json` holds. Member order is the file's key order.
struct LauncherSettings {
  ThemePreset theme_preset = ThemePreset::Kelvoran;
  std::optional<std::array<std::uint8_t, 3>> theme_color;
  bool show_tooltips = true;
  bool pack_transition = true;
  std::uint32_t ram_mb = 8192;
  std::optional<std::uint32_t> xms_mb = 2048;
  std::uint32_t game_width = 900;
  std::uint32_t game_height = 600;
  bool fullscreen = false;
  std::optional<std::string> java_path;
  std::string custom_jvm_args;
  std::optional<std::string> selected_profile;
  std::optional<SavedUser> saved_user;
  std::optional<std::string> custom_game_dir;
  ProfileStatsMap profile_stats;
  AccountStatsMap account_profile_stats;
  PackOverrideMap pack_launch_overrides;
  bool signed_out = false;

  static LauncherSettings default_settings() { return LauncherSettings{}; }
  static json::Result<LauncherSettings> deserialize(json::Cursor c);

  // The seven global launch options as one value, and back.
  LaunchOptions launch_options() const;
  void set_launch_options(const LaunchOptions& options);

  // The game-data root for these settings.
  std::filesystem::path game_data_root() const;

  bool operator==(const LauncherSettings&) const = default;
};

json::Result<ThemePreset> deserialize_theme_preset(json::Cursor c);
json::Result<ProfileStatsMap> deserialize_profile_stats_map(json::Cursor c);
json::Result<std::map<std::int64_t, std::uint64_t>> deserialize_playtime_by_day(json::Cursor c);

// `settings.json` in the launcher data folder, or in the current folder when that
// folder cannot be resolved.
std::filesystem::path settings_path();

// Reads the settings file; any failure gives the defaults (a read error is reported
// on standard error and the file is kept aside as "settings.json.bad").
LauncherSettings load_settings();
LauncherSettings load_settings_from(const std::filesystem::path& path);

// Writes the whole record; the error text describes what failed.
std::expected<void, std::string> save_settings(const LauncherSettings& settings);
std::expected<void, std::string> save_settings_to(const LauncherSettings& settings,
                                                  const std::filesystem::path& path);

// The file text exactly as it is written (the token already protected).
std::expected<std::string, std::string> settings_to_text(const LauncherSettings& settings);

// Reads a settings text (byte order marks at the start removed first).
json::Result<LauncherSettings> settings_from_text(std::string_view text);

// The status line shown when a save fails.
inline constexpr std::string_view SETTINGS_SAVE_FAILED = "Не удалось сохранить настройки: {}";
std::string settings_save_error_text(std::string_view error);

namespace detail {
// Called by a save after the temporary file is complete and before it replaces
// the old file; lets tests interrupt a save at that point.
extern void (*settings_after_temp_written)(const std::filesystem::path& temp);
}  // namespace detail

}  // namespace kelvoran

template <>
struct kelvoran::json::Variants<kelvoran::ThemePreset> {
  static constexpr std::string_view name = "ThemePreset";
  static constexpr std::array<std::pair<std::string_view, ThemePreset>, 3> values{{
      {"kelvoran", ThemePreset::Kelvoran},
      {"light", ThemePreset::Light},
      {"slate", ThemePreset::Slate},
  }};
};
