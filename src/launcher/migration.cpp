#include "launcher/migration.hpp"

#include "core/project_dirs.hpp"
#include "platform/file_ops.hpp"
#include "platform/folders.hpp"
#include "util/diagnostic.hpp"
#include "util/json_read.hpp"
#include "util/unicode.hpp"


#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>

namespace kelvoran {

namespace {

constexpr std::string_view ORGANISATION_FOLDER = "Kelvoran";
constexpr std::string_view RECORD_START = R"({"Name":)";
constexpr std::string_view MIGRATED_LINE = "Auto-migrated user session from C# launcher: {}\n";
// An account record is a few hundred bytes; a "record" that runs on for longer
// than this is not one.
constexpr std::size_t MAX_RECORD_BYTES = 1u << 20;

// The older launcher's account record; keys as that launcher wrote them.
struct CSharpUserInfo {
  std::optional<std::string> name;
  std::optional<std::string> uuid;
  std::optional<std::string> access_token;
  std::optional<std::string> texture_url;
};

// The roaming folder and "Kelvoran", only when profile, roaming and local folders are all known.
std::optional<std::filesystem::path> legacy_root() {
  auto profile = platform::known_folder(platform::KnownFolder::Profile);
  auto roaming = platform::known_folder(platform::KnownFolder::RoamingAppData);
  auto local = platform::known_folder(platform::KnownFolder::LocalAppData);
  if (!profile || !roaming || !local) return std::nullopt;
  return *roaming / ORGANISATION_FOLDER;
}

// The bytes from the first record start up to and including the next "}".
std::optional<std::string> find_record(const std::filesystem::path& file) {
  auto opened = platform::SharedReadFile::open(file);
  if (!opened) return std::nullopt;
  platform::SharedReadFile& in = *opened;
  std::array<char, 64 * 1024> chunk;
  std::string window;  // unsearched tail while looking for the start
  std::string record;  // from the start on, once found
  bool started = false;
  for (;;) {
    auto got = in.read(chunk.data(), chunk.size());
    if (!got) return std::nullopt;
    if (*got == 0) break;
    std::string_view piece(chunk.data(), *got);
    if (!started) {
      window.append(piece);
      auto at = window.find(RECORD_START);
      if (at == std::string::npos) {
        // Keep just enough to find a start split across two reads.
        if (window.size() >= RECORD_START.size()) window.erase(0, window.size() - (RECORD_START.size() - 1));
        continue;
      }
      started = true;
      piece = std::string_view(window).substr(at);
      record.clear();
    }
    auto close = piece.find('}');
    if (close != std::string_view::npos) {
      record.append(piece.substr(0, close + 1));
      return record;
    }
    record.append(piece);
    if (record.size() > MAX_RECORD_BYTES) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

}  // namespace kelvoran

template <>
struct kelvoran::json::Record<kelvoran::CSharpUserInfo> {
  static constexpr std::string_view name = "CSharpUserInfo";
  static auto fields() {
    using U = kelvoran::CSharpUserInfo;
    return std::tuple(json::field("Name", &U::name), json::field("Uuid", &U::uuid),
                      json::field("AccessToken", &U::access_token), json::field("TextureUrl", &U::texture_url));
  }
};

namespace kelvoran {

std::optional<SavedUser> read_legacy_account(const std::filesystem::path& data_file) {
  auto candidate = find_record(data_file);
  if (!candidate) return std::nullopt;
  auto info = json::read<CSharpUserInfo>(*candidate);
  if (!info || !info->name || !info->access_token) return std::nullopt;
  if (trim_unicode_white_space(*info->name).empty() || trim_unicode_white_space(*info->access_token).empty())
    return std::nullopt;
  return SavedUser{*info->name, info->uuid.value_or(std::string()), *info->access_token, info->texture_url};
}

void migrate_legacy_session(LauncherSettings& settings) {
  if (settings.saved_user || settings.signed_out) return;
  auto root = legacy_root();
  if (!root) return;
  auto account = read_legacy_account(*root / LEGACY_DATA_FILE);
  if (!account) return;
  print_diagnostic(stdout, MIGRATED_LINE, account->name);
  std::fflush(stdout);
  settings.saved_user = std::move(*account);
  (void)save_settings(settings);
}

void migrate_surv10_last_launch(LauncherSettings& settings) {
  if (settings.profile_stats.contains(std::string(SURV10_PACK))) return;
  const auto log = default_game_data_root() / GAME_DATA_FOLDER / SURV10_PACK / AUTHLIB_LOG_FILE;
  const auto written = platform::modified_millis(log);
  if (!written || *written < 0) return;
  ProfileGameStats stats;
  stats.total_playtime_secs = 0;
  stats.last_launch_time = *written / 1000;
  settings.profile_stats.emplace(std::string(SURV10_PACK), stats);
}

}  // namespace kelvoran
