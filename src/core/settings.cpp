/*
 * Reads and writes the launcher's `settings.json`. Loading strips byte order marks, reads the text
 * through the `json::Record` tables below, and turns the stored `saved_user` token back into plain
 * text with `reveal_token`. Any failure yields default settings, and a file that is not valid
 * UTF-8 or fails to parse is first copied to `settings.json.bad`. Saving builds the JSON by hand
 * in struct member order, with the token protected. The text is then handed to
 * `platform::replace_file` under a fixed temporary name, and `detail::settings_after_temp_written`
 * runs between the write and the replace.
 */
#include "core/settings.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "core/project_dirs.hpp"
#include "platform/error_text.hpp"
#include "platform/file_ops.hpp"
#include "platform/replace_file.hpp"
#include "platform/protect.hpp"
#include "util/diagnostic.hpp"
#include "util/utf8_lossy.hpp"

namespace kelvoran {

namespace detail {
// Null unless a test sets it; passed to `replace_file` as its `after_write` step on every save.
void (*settings_after_temp_written)(const std::filesystem::path& temp) = nullptr;
}  // namespace detail

namespace {

constexpr std::string_view SETTINGS_FILE = "settings.json";
constexpr std::string_view BAD_SUFFIX = ".bad";
// Formats for `print_diagnostic`: the first gets the path shown for display and the parse error,
// the second the token error.
constexpr std::string_view PARSE_FAILED_LOG = "Failed to parse settings.json at {}: {}\n";
constexpr std::string_view SAVED_USER_DROPPED_LOG = "Saved account in settings.json dropped: {}\n";
// Marks a stored token as protected; anything else is read as a plain token.
constexpr std::string_view PROTECTED_PREFIX = "protected:v1:";

using ordered_json = nlohmann::ordered_json;

// Lossy conversion so that a path that cannot be shown as UTF-8 still goes into messages.
std::string display(const std::filesystem::path& p) { return path_to_utf8_lossy(p); }

// Standard base64 alphabet, indexed by a 6-bit value from 0 to 63.
constexpr char BASE64_CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs each 3 bytes into 24 bits and emits four 6-bit characters; a 1- or 2-byte tail is padded
// with '='. Example: "ab" gives v = 0x616200, so the indices are 24, 22 and 8, and the result is
// "YWI=".
std::string base64_encode(std::string_view in) {
  std::string out;
  // Four characters per started triple, so 5 bytes reserve (7 / 3) * 4 = 8.
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Runs only while a whole triple remains; the `i + 2 < size` form cannot underflow on short
  // input.
  for (; i + 2 < in.size(); i += 3) {
    // Each char is cast to `uint8_t` before shifting, so bytes above 0x7F do not sign-extend into
    // the other fields.
    std::uint32_t v = (std::uint8_t(in[i]) << 16) | (std::uint8_t(in[i + 1]) << 8) | std::uint8_t(in[i + 2]);
    out += BASE64_CHARS[v >> 18];
    out += BASE64_CHARS[(v >> 12) & 63];
    out += BASE64_CHARS[(v >> 6) & 63];
    out += BASE64_CHARS[v & 63];
  }
  if (i < in.size()) {
    std::uint32_t v = std::uint8_t(in[i]) << 16;
    if (i + 1 < in.size()) v |= std::uint8_t(in[i + 1]) << 8;
    out += BASE64_CHARS[v >> 18];
    out += BASE64_CHARS[(v >> 12) & 63];
    // The third character is real data only when two bytes were left; otherwise it is padding.
    out += i + 1 < in.size() ? BASE64_CHARS[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Decodes strict base64. It returns nullopt if the length is not a multiple of 4, if any character
// is outside the alphabet (whitespace included), or if padding is misplaced. Empty input decodes
// to an empty string.
std::optional<std::string> base64_decode(std::string_view in) {
  if (in.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 4) {
    int a = value(in[i]), b = value(in[i + 1]);
    bool last = i + 4 == in.size();
    // -2 marks padding, which is accepted only in the last group; anywhere else '=' maps to -1 and
    // is rejected.
    int c = last && in[i + 2] == '=' ? -2 : value(in[i + 2]);
    int d = last && in[i + 3] == '=' ? -2 : value(in[i + 3]);
    // `c == -2 && d != -2` rejects a group like "YW=I", where padding is followed by data.
    if (a < 0 || b < 0 || c == -1 || d == -1 || (c == -2 && d != -2)) return std::nullopt;
    std::uint32_t v = (a << 18) | (b << 12) | ((c < 0 ? 0 : c) << 6) | (d < 0 ? 0 : d);
    // One to three bytes per group: "YWI=" has c >= 0 and d == -2, so it yields the two bytes
    // "ab".
    out += char(v >> 16);
    if (c >= 0) out += char((v >> 8) & 0xff);
    if (d >= 0) out += char(v & 0xff);
  }
  return out;
}

// The stored form of a token back to the token; a plain token is taken as it is.
std::expected<std::string, std::string> reveal_token(const std::string& stored) {
  // A token without the prefix is returned unchanged, so a file holding a plain token still loads;
  // the next save writes it protected.
  if (!stored.starts_with(PROTECTED_PREFIX)) return stored;
  auto bytes = base64_decode(std::string_view(stored).substr(PROTECTED_PREFIX.size()));
  // Only well-formed base64 reaches `unprotect_data`; its success or error is returned as it is.
  if (!bytes) return std::unexpected(std::string("Не удалось расшифровать данные: неверная запись"));
  return platform::unprotect_data(*bytes);
}

// Protected bytes are base64-encoded after the prefix so that the token stays valid JSON string
// text; a protect error is passed up unchanged.
std::expected<std::string, std::string> protect_token(const std::string& token) {
  auto bytes = platform::protect_data(token);
  if (!bytes) return std::unexpected(bytes.error());
  return std::string(PROTECTED_PREFIX) + base64_encode(*bytes);
}

// `saved_user` inside the settings: a token that cannot be turned back (a file
// from another account or machine) drops only the remembered account.
json::Result<std::optional<SavedUser>> read_saved_user_member(json::Cursor c) {
  // An explicit null means that no account is saved, which is not an error.
  if (c.is_null()) return std::optional<SavedUser>{};
  auto user = json::read_record<SavedUser>(c);
  // A structurally bad record still fails the read; only a token problem is softened below.
  if (!user) return std::unexpected(std::move(user.error()));
  auto token = reveal_token(user->access_token);
  if (!token) {
    // Reports the reason and drops only `saved_user`, so the other settings still load.
    print_diagnostic(stderr, SAVED_USER_DROPPED_LOG, token.error());
    return std::optional<SavedUser>{};
  }
  user->access_token = std::move(*token);
  return std::optional<SavedUser>{std::move(*user)};
}

// An empty optional is written as JSON null, not omitted.
ordered_json optional_text(const std::optional<std::string>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

// These writers use the same key names as the `Record` tables below, so that written text reads
// back into the same fields.
ordered_json serialize(const ProfileGameStats& s) {
  ordered_json j = ordered_json::object();
  j["total_playtime_secs"] = s.total_playtime_secs;
  j["last_launch_time"] = s.last_launch_time ? ordered_json(*s.last_launch_time) : ordered_json(nullptr);
  return j;
}

ordered_json serialize(const LaunchOptions& o) {
  ordered_json j = ordered_json::object();
  j["ram_mb"] = o.ram_mb;
  j["xms_mb"] = o.xms_mb ? ordered_json(*o.xms_mb) : ordered_json(nullptr);
  j["game_width"] = o.game_width;
  j["game_height"] = o.game_height;
  j["fullscreen"] = o.fullscreen;
  j["java_path"] = optional_text(o.java_path);
  j["custom_jvm_args"] = o.custom_jvm_args;
  return j;
}

ordered_json serialize(const AccountPackStats& s) {
  ordered_json j = ordered_json::object();
  j["total"] = serialize(s.total);
  ordered_json days = ordered_json::object();
  // JSON object keys must be strings, so day numbers become decimal text: day 19000 is written as
  // "19000".
  for (const auto& [day, secs] : s.playtime_by_day) days[std::to_string(day)] = secs;
  j["playtime_by_day"] = std::move(days);
  return j;
}

// Copies the file to `<path>.bad`, overwriting any earlier copy and leaving the original in place;
// callers discard the returned error.
std::expected<void, std::string> copy_aside(const std::filesystem::path& path) {
  std::filesystem::path bad = path;
  bad += BAD_SUFFIX;
  std::error_code ec;
  std::filesystem::copy_file(path, bad, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(platform::error_text(ec));
  return {};
}

}  // namespace

}  // namespace kelvoran

namespace kelvoran::json {

// Each `Record` lists the JSON keys and the members that `read_record` fills. `AccountPackStats`
// and `LauncherSettings` use `defaulted(...)` for every member, the others `field(...)`.
template <>
struct Record<SavedUser> {
  static constexpr std::string_view name = "SavedUser";
  static auto fields() {
    return std::tuple(field("name", &SavedUser::name), field("uuid", &SavedUser::uuid),
                      field("access_token", &SavedUser::access_token),
                      field("texture_url", &SavedUser::texture_url));
  }
};

template <>
struct Record<LaunchOptions> {
  static constexpr std::string_view name = "LaunchOptions";
  static auto fields() {
    return std::tuple(field("ram_mb", &LaunchOptions::ram_mb), field("xms_mb", &LaunchOptions::xms_mb),
                      field("game_width", &LaunchOptions::game_width),
                      field("game_height", &LaunchOptions::game_height),
                      field("fullscreen", &LaunchOptions::fullscreen), field("java_path", &LaunchOptions::java_path),
                      field("custom_jvm_args", &LaunchOptions::custom_jvm_args));
  }
};

template <>
struct Record<PackLaunchOverride> {
  static constexpr std::string_view name = "PackLaunchOverride";
  static auto fields() {
    return std::tuple(field("enabled", &PackLaunchOverride::enabled), field("options", &PackLaunchOverride::options));
  }
};

template <>
struct Record<ProfileGameStats> {
  static constexpr std::string_view name = "ProfileGameStats";
  static auto fields() {
    return std::tuple(field("total_playtime_secs", &ProfileGameStats::total_playtime_secs),
                      field("last_launch_time", &ProfileGameStats::last_launch_time));
  }
};

template <>
struct Record<AccountPackStats> {
  static constexpr std::string_view name = "AccountPackStats";
  static auto fields() {
    return std::tuple(defaulted("total", &AccountPackStats::total),
                      defaulted("playtime_by_day", &AccountPackStats::playtime_by_day));
  }
};

template <>
struct Record<LauncherSettings> {
  using S = LauncherSettings;
  static constexpr std::string_view name = "LauncherSettings";
  static auto fields() {
    // `saved_user` is read with `read_saved_user_member`, so an unusable token drops only the
    // account instead of failing the whole file.
    return std::tuple(defaulted("theme_preset", &S::theme_preset), defaulted("theme_color", &S::theme_color),
                      defaulted("show_tooltips", &S::show_tooltips), defaulted("pack_transition", &S::pack_transition),
                      defaulted("ram_mb", &S::ram_mb), defaulted("xms_mb", &S::xms_mb),
                      defaulted("game_width", &S::game_width), defaulted("game_height", &S::game_height),
                      defaulted("fullscreen", &S::fullscreen), defaulted("java_path", &S::java_path),
                      defaulted("custom_jvm_args", &S::custom_jvm_args),
                      defaulted("selected_profile", &S::selected_profile),
                      defaulted("saved_user", &S::saved_user).with(&read_saved_user_member),
                      defaulted("custom_game_dir", &S::custom_game_dir),
                      defaulted("profile_stats", &S::profile_stats),
                      defaulted("account_profile_stats", &S::account_profile_stats),
                      defaulted("pack_launch_overrides", &S::pack_launch_overrides),
                      defaulted("signed_out", &S::signed_out));
  }
};

}  // namespace kelvoran::json

namespace kelvoran {

// Searches the same table the reader uses; a value outside that table falls back to "kelvoran".
std::string_view theme_preset_name(ThemePreset preset) {
  for (const auto& [name, value] : json::Variants<ThemePreset>::values)
    if (value == preset) return name;
  return "kelvoran";
}

json::Result<SavedUser> SavedUser::deserialize(json::Cursor c) {
  auto user = json::read_record<SavedUser>(c);
  if (!user) return user;
  auto token = reveal_token(user->access_token);
  // Unlike the member reader, a token that cannot be revealed here is an error reported at the
  // cursor.
  if (!token) return std::unexpected(c.custom(token.error()));
  user->access_token = std::move(*token);
  return user;
}

json::Result<LaunchOptions> LaunchOptions::deserialize(json::Cursor c) { return json::read_record<LaunchOptions>(c); }

json::Result<PackLaunchOverride> PackLaunchOverride::deserialize(json::Cursor c) {
  return json::read_record<PackLaunchOverride>(c);
}

json::Result<ProfileGameStats> ProfileGameStats::deserialize(json::Cursor c) {
  return json::read_record<ProfileGameStats>(c);
}

json::Result<AccountPackStats> AccountPackStats::deserialize(json::Cursor c) {
  return json::read_record<AccountPackStats>(c);
}

json::Result<LauncherSettings> LauncherSettings::deserialize(json::Cursor c) {
  return json::read_record<LauncherSettings>(c);
}

json::Result<ThemePreset> deserialize_theme_preset(json::Cursor c) { return json::read_value<ThemePreset>(c); }

json::Result<ProfileStatsMap> deserialize_profile_stats_map(json::Cursor c) {
  return json::read_value<ProfileStatsMap>(c);
}

json::Result<std::map<std::int64_t, std::uint64_t>> deserialize_playtime_by_day(json::Cursor c) {
  return json::read_value<std::map<std::int64_t, std::uint64_t>>(c);
}

// The same seven members that `set_launch_options` writes; the other settings are untouched.
LaunchOptions LauncherSettings::launch_options() const {
  return LaunchOptions{ram_mb, xms_mb, game_width, game_height, fullscreen, java_path, custom_jvm_args};
}

void LauncherSettings::set_launch_options(const LaunchOptions& o) {
  ram_mb = o.ram_mb;
  xms_mb = o.xms_mb;
  game_width = o.game_width;
  game_height = o.game_height;
  fullscreen = o.fullscreen;
  java_path = o.java_path;
  custom_jvm_args = o.custom_jvm_args;
}

std::filesystem::path LauncherSettings::game_data_root() const { return kelvoran::game_data_root(*this); }

// Without a project folder the path is relative, so it resolves against the current working
// directory.
std::filesystem::path settings_path() {
  if (auto dir = project_dirs()) return *dir / SETTINGS_FILE;
  return std::filesystem::path(SETTINGS_FILE);
}

json::Result<LauncherSettings> settings_from_text(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return json::read<LauncherSettings>(text);
}

LauncherSettings load_settings_from(const std::filesystem::path& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  // A missing path, a directory or a status error gives the defaults without copying anything
  // aside.
  if (ec || !std::filesystem::exists(st) || std::filesystem::is_directory(st)) return LauncherSettings{};

  std::ifstream in(path, std::ios::binary);
  if (!in) return LauncherSettings{};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return LauncherSettings{};

  // Invalid UTF-8 is kept aside but, unlike a parse failure, is not reported on standard error.
  if (!is_valid_utf8(text)) {
    (void)copy_aside(path);
    return LauncherSettings{};
  }
  auto settings = settings_from_text(text);
  if (!settings) {
    print_diagnostic(stderr, PARSE_FAILED_LOG, display(path), settings.error());
    // Kept aside so that the first save, which replaces the file, loses nothing.
    (void)copy_aside(path);
    return LauncherSettings{};
  }
  return std::move(*settings);
}

LauncherSettings load_settings() { return load_settings_from(settings_path()); }

// Keys are written in struct member order, which `ordered_json` keeps. If protecting the token
// fails, no text is produced at all, so a plain token is never written.
std::expected<std::string, std::string> settings_to_text(const LauncherSettings& s) {
  ordered_json j = ordered_json::object();
  j["theme_preset"] = std::string(theme_preset_name(s.theme_preset));
  if (s.theme_color) {
    ordered_json rgb = ordered_json::array();
    // The colour is written as an array of three numbers.
    for (auto c : *s.theme_color) rgb.push_back(c);
    j["theme_color"] = std::move(rgb);
  } else {
    j["theme_color"] = nullptr;
  }
  j["show_tooltips"] = s.show_tooltips;
  j["pack_transition"] = s.pack_transition;
  j["ram_mb"] = s.ram_mb;
  j["xms_mb"] = s.xms_mb ? ordered_json(*s.xms_mb) : ordered_json(nullptr);
  j["game_width"] = s.game_width;
  j["game_height"] = s.game_height;
  j["fullscreen"] = s.fullscreen;
  j["java_path"] = optional_text(s.java_path);
  j["custom_jvm_args"] = s.custom_jvm_args;
  j["selected_profile"] = optional_text(s.selected_profile);
  if (s.saved_user) {
    auto token = protect_token(s.saved_user->access_token);
    if (!token) return std::unexpected(token.error());
    ordered_json u = ordered_json::object();
    u["name"] = s.saved_user->name;
    u["uuid"] = s.saved_user->uuid;
    u["access_token"] = std::move(*token);
    u["texture_url"] = optional_text(s.saved_user->texture_url);
    j["saved_user"] = std::move(u);
  } else {
    j["saved_user"] = nullptr;
  }
  j["custom_game_dir"] = optional_text(s.custom_game_dir);
  ordered_json stats = ordered_json::object();
  for (const auto& [pack, st] : s.profile_stats) stats[pack] = serialize(st);
  j["profile_stats"] = std::move(stats);
  ordered_json accounts = ordered_json::object();
  for (const auto& [uuid, packs] : s.account_profile_stats) {
    ordered_json per_pack = ordered_json::object();
    for (const auto& [pack, st] : packs) per_pack[pack] = serialize(st);
    accounts[uuid] = std::move(per_pack);
  }
  j["account_profile_stats"] = std::move(accounts);
  ordered_json overrides = ordered_json::object();
  for (const auto& [pack, o] : s.pack_launch_overrides) {
    ordered_json entry = ordered_json::object();
    entry["enabled"] = o.enabled;
    entry["options"] = serialize(o.options);
    overrides[pack] = std::move(entry);
  }
  j["pack_launch_overrides"] = std::move(overrides);
  j["signed_out"] = s.signed_out;
  // Indented by two spaces, with non-ASCII characters kept as they are; invalid UTF-8 in a string
  // is replaced rather than thrown.
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

std::expected<void, std::string> save_settings_to(const LauncherSettings& settings, const std::filesystem::path& path) {
  std::error_code ec;
  const auto parent = path.parent_path();
  // A bare file name, such as the relative fallback path, has no parent, so creating folders is
  // skipped.
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected("не удалось создать папку «" + display(parent) + "»: " + platform::error_text(ec));
  }
  auto text = settings_to_text(settings);
  if (!text) return std::unexpected(text.error());

  // Written aside, flushed and moved over the old file, so that a crash, a
  // power loss or a full disk never leaves an empty or torn settings file.
  auto written = platform::replace_file(
      path, *text, {.name = platform::TemporaryName::Fixed, .after_write = detail::settings_after_temp_written});
  // `failed.moving` selects the path to name: the target if the final move failed, otherwise the
  // temporary file.
  if (!written) {
    const auto& failed = written.error();
    return std::unexpected("не удалось записать файл «" + display(failed.moving ? path : failed.temporary) +
                           "»: " + platform::error_text(failed.error));
  }
  return {};
}

std::expected<void, std::string> save_settings(const LauncherSettings& settings) {
  return save_settings_to(settings, settings_path());
}

// Fills the first "{}" in `SETTINGS_SAVE_FAILED` with the error, so an error "disk full" ends the
// line with ": disk full". This depends on that constant keeping its "{}".
std::string settings_save_error_text(std::string_view error) {
  std::string out(SETTINGS_SAVE_FAILED);
  auto at = out.find("{}");
  out.replace(at, 2, error);
  return out;
}

}  // namespace kelvoran
