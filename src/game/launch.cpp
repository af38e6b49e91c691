/*
 * Turns a profile's launch data into a Java command and starts it. launch_game finds Java through
 * find_java_executable and refuses a program that is neither the player's own pick nor named
 * java.exe or javaw.exe. build_launch_command then picks the folder with pack_game_folder and
 * assembles the arguments. They come either from the server's argument text, with placeholders
 * filled and memory, window and custom JVM flags merged in by push_server_args, or from a built-in
 * command with a classpath from build_classpath. Paths handed to the game go through passed_path,
 * so a name without an exact UTF-8 form stops the launch.
 */
#include "game/launch.hpp"

#include "game/folder_walk.hpp"
#include "game/java_lookup.hpp"
#include "game/paths.hpp"
#include "net/manifest.hpp"
#include "util/diagnostic.hpp"
#include "util/text_case.hpp"
#include "util/unicode.hpp"
#include "util/utf8_lossy.hpp"
#include "util/windows_names.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <system_error>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view LAUNCH_FAILED = "Не удалось запустить процесс игры ({}): {}";
constexpr std::string_view BAD_GAME_FOLDER = "Недопустимая папка сборки с сервера: {}";
constexpr std::string_view NOT_JAVA = "Недопустимый исполняемый файл Java: {}";
constexpr std::string_view JVM_ARGS_REJECTED = "Недопустимые JVM-аргументы отброшены: {}\n";
constexpr std::string_view PATH_NOT_PASSABLE = "Путь нельзя передать игре: в имени есть знаки вне Юникода ({})";

// substr clamps to the string's length, so a string shorter than the prefix just compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// An empty `from` returns the text unchanged, since it would match at every position. The search
// resumes past the inserted text, so a `to` that contains `from` is not expanded again.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// A 32-bit signed decimal: optional sign, digits, within range.
bool is_i32(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
    if (value > int64_t{2147483648}) return false;
  }
  return negative || value <= int64_t{2147483647};
}

// A path shown or checked; a Windows name with an unpaired surrogate gets U+FFFD instead of throwing.
std::string path_text(const fs::path& p) { return path_to_utf8_lossy(p); }

// A path handed to the game as text. A name no UTF-8 text holds (on Windows an
// unpaired surrogate) would name another file, so the launch stops instead.
std::expected<std::string, std::string> passed_path(const fs::path& p) {
  if (auto text = exact_utf8_path(p)) return std::move(*text);
  return std::unexpected(fmt::format(fmt::runtime(PATH_NOT_PASSABLE), path_text(p)));
}

// The initial heap never exceeds the maximum: an -Xms of 4096 with ram_mb 2048 gives 2048. Without
// a player value, DEFAULT_INITIAL_HEAP_MB is used under the same cap.
uint32_t initial_heap_mb(const LaunchOptions& o) {
  uint32_t xms = o.xms_mb.value_or(DEFAULT_INITIAL_HEAP_MB);
  return xms < o.ram_mb ? xms : o.ram_mb;
}

std::string xms_arg(const LaunchOptions& o) { return fmt::format("-Xms{}M", initial_heap_mb(o)); }
std::string xmx_arg(const LaunchOptions& o) { return fmt::format("-Xmx{}M", o.ram_mb); }

// A name from the server used as one file name: no separators, no drive, not "." or "..".
bool is_plain_file_name(std::string_view s) {
  if (s.empty() || s == "." || s == "..") return false;
  return s.find_first_of("/\\:") == std::string_view::npos;
}

// Collects every regular .jar file below libraries in walk order, then adds one client jar, and
// joins them all with CLASSPATH_SEPARATOR. The extension is matched exactly as written, so ".JAR"
// is skipped. An empty library folder or a missing client jar just gives a shorter classpath.
std::string build_classpath(const fs::path& game_folder, std::string_view version_name) {
  std::vector<std::string> entries;
  std::error_code ec;
  fs::path libraries = game_folder / "libraries";
  if (fs::is_directory(libraries, ec)) {
    walk_folder(libraries, FolderWalk{}, [&](const fs::directory_entry& entry, int) {
      std::error_code e;
      const fs::path& p = entry.path();
      if (p.extension() == ".jar" && fs::is_regular_file(entry.status(e)) && !e) {
        // A stray file whose name has no UTF-8 form cannot be named to Java: passed over.
        if (auto text = exact_utf8_path(p)) entries.push_back(std::move(*text));
      }
      return true;
    });
  }
  std::vector<fs::path> client_candidates;
  if (is_plain_file_name(version_name)) client_candidates.push_back(game_folder / (std::string(version_name) + ".jar"));
  client_candidates.push_back(game_folder / "client.jar");
  client_candidates.push_back(game_folder / "minecraft.jar");
  // The first client candidate that exists ends the search, even when its path has no UTF-8 form
  // and is left out. Existence is all that is tested here, not that it is a regular file.
  for (const auto& c : client_candidates) {
    std::error_code e;
    if (fs::exists(c, e)) {
      if (auto text = exact_utf8_path(c)) entries.push_back(std::move(*text));
      break;
    }
  }
  std::string cp;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) cp += CLASSPATH_SEPARATOR;
    cp += entries[i];
  }
  return cp;
}

// The server's argument text gets its placeholders filled before it is split into tokens, so the
// root path and endpoint land inside whatever token holds the placeholder. Trailing slashes on
// gateway_base are dropped, so a base ending in '/' gives the same endpoint as one without.
void push_server_args(std::vector<std::string>& args, const ProfileReadInfoDto& info,
                      const std::string& game_data_root, const LaunchOptions& options, bool pack_override,
                      std::string_view gateway_base) {
  std::string_view base = gateway_base;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string endpoint = std::string(base) + std::string(AUTH_ENDPOINT_PATH);
  std::string text = replace_all(*info.arguments, LOCAL_PATH_PLACEHOLDER, game_data_root);
  text = replace_all(std::move(text), AUTH_ENDPOINT_PLACEHOLDER, endpoint);

  // With pack_override the player's memory flags come first and the server's own -Xmx/-Xms are
  // dropped below. Without it, the server's flags are replaced in place by the player's values.
  // Custom JVM flags come next in either case, ahead of the server's tokens.
  if (pack_override) {
    args.push_back(xms_arg(options));
    args.push_back(xmx_arg(options));
  }
  for (auto& t : filter_custom_jvm_args(options.custom_jvm_args)) args.push_back(std::move(t));

  std::vector<std::string> tokens = split_args(text);
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::string& t = tokens[i];
    bool has_next = i + 1 < tokens.size();
    // A window option is dropped together with its value only when the next token is a valid
    // value. "--width 854" loses both tokens, while "--width big" loses "--width" and keeps "big"
    // as an ordinary token. The player's window flags are appended at the end instead.
    if (pack_override && (t == "--width" || t == "--height")) {
      if (has_next && is_i32(tokens[i + 1])) ++i;
      continue;
    }
    if (pack_override && t == "--fullscreen") {
      if (has_next && (iequals_ascii(tokens[i + 1], "true") || iequals_ascii(tokens[i + 1], "false"))) ++i;
      continue;
    }
    // Tokens under four characters cannot carry any of the prefixes tested below, so they pass
    // through unchanged.
    if (t.size() < 4) {
      args.push_back(std::move(t));
      continue;
    }
    if (starts_with(t, "-Xmx")) {
      if (!pack_override) args.push_back(xmx_arg(options));
      continue;
    }
    if (starts_with(t, "-Xms")) {
      if (!pack_override) args.push_back(xms_arg(options));
      continue;
    }
    if (pack_override &&
        (starts_with(t, "--width=") || starts_with(t, "--height=") || starts_with(t, "--fullscreen=")))
      continue;
    args.push_back(std::move(t));
  }
  if (pack_override) push_window_args(args, options);
}

}  // namespace

// A double quote toggles quoting and is itself dropped, and white space inside quotes is kept.
// There are no escapes and no empty tokens, so `-Dx="a b" ""` gives only `-Dx=a b`. An unclosed
// quote keeps the rest of the text in one token.
std::vector<std::string> split_args(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// A token is accepted when it starts with a memory or listed property prefix, or is an -XX: option
// whose lowercased rest contains none of the forbidden words. Everything else is rejected,
// including any token shorter than four characters. "-XX:+UseG1GC" passes, "-XX:Flags=x" fails on
// "flags=", and "-javaagent:a.jar" fails because it matches no prefix.
JvmArgFilterResult filter_jvm_args(std::string_view text) {
  static constexpr std::string_view MEMORY[] = {"-Xmx", "-Xms", "-Xmn", "-Xss"};
  static constexpr std::string_view PROPERTIES[] = {"-Dfile.encoding=", "-Dsun.java2d.",
                                                    "-Djava.net.preferIPv4Stack=", "-Duser.language="};
  static constexpr std::string_view XX_FORBIDDEN[] = {"flags=", "vmoptionsfile", "onerror",   "onoutofmemory",
                                                      "agent",  "sharedarchive", "arguments"};
  JvmArgFilterResult r;
  for (auto& t : split_args(text)) {
    bool ok = false;
    if (t.size() >= 4) {
      for (auto p : MEMORY) ok = ok || starts_with(t, p);
      for (auto p : PROPERTIES) ok = ok || starts_with(t, p);
      if (!ok && starts_with(t, "-XX:")) {
        std::string rest = t.substr(4);
        for (auto& c : rest) c = ascii_lower(c);
        ok = true;
        for (auto f : XX_FORBIDDEN) ok = ok && rest.find(f) == std::string::npos;
      }
    }
    (ok ? r.accepted : r.rejected).push_back(std::move(t));
  }
  return r;
}

// Rejected tokens are reported once on stderr, joined by spaces; the accepted ones come back in
// their original order.
std::vector<std::string> filter_custom_jvm_args(std::string_view text) {
  auto r = filter_jvm_args(text);
  if (!r.rejected.empty()) {
    std::string joined;
    for (size_t i = 0; i < r.rejected.size(); ++i) {
      if (i) joined += ' ';
      joined += r.rejected[i];
    }
    print_diagnostic(stderr, JVM_ARGS_REJECTED, joined);
  }
  return std::move(r.accepted);
}

// --fullscreen is a bare flag added only when fullscreen is set; width and height are always
// passed.
void push_window_args(std::vector<std::string>& args, const LaunchOptions& options) {
  args.push_back("--width");
  args.push_back(std::to_string(options.game_width));
  args.push_back("--height");
  args.push_back(std::to_string(options.game_height));
  if (options.fullscreen) args.push_back("--fullscreen");
}

// Without a server path the folder is "game data/<profile_name>". The text is then joined one
// component at a time, splitting on both kinds of slash. Empty and "." parts are skipped, so
// "a//./b" gives root/a/b and an empty path gives the root itself. ".." or a reserved Windows name
// anywhere rejects the whole path.
std::expected<fs::path, std::string> pack_game_folder(const fs::path& game_data_root, const ProfileReadInfoDto& info,
                                                      std::string_view profile_name) {
  std::string rel = info.releativePath ? *info.releativePath : "game data/" + std::string(profile_name);
  size_t start = 0;
  while (start < rel.size() && rel[start] == '/') ++start;
  while (start < rel.size() && rel[start] == '\\') ++start;
  std::string_view rest = std::string_view(rel).substr(start);

  // Joined component by component so that nothing from the server can reach outside the root.
  fs::path folder = game_data_root;
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t end = rest.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(pos, end - pos);
    // A device name or a name Windows would store otherwise is no folder of its own either.
    if (part == ".." || is_windows_reserved_name(part))
      return std::unexpected(fmt::format(fmt::runtime(BAD_GAME_FOLDER), rel));
    // Each part's bytes are taken as UTF-8 when the part becomes a path.
    if (!part.empty() && part != ".") folder /= fs::path(std::u8string(part.begin(), part.end()));
    pos = end + 1;
  }
  return folder;
}

std::expected<LaunchCommand, std::string> build_launch_command(
    const fs::path& java, const fs::path& game_data_root, const ProfileReadInfoDto& info, std::string_view user_name,
    std::string_view user_uuid, std::string_view access_token, const LaunchOptions& options,
    std::string_view profile_name, bool pack_override, std::string_view gateway_base) {
  // Both the game folder and the root text are checked before any argument is built, so a bad
  // server path fails either kind of command.
  auto folder = pack_game_folder(game_data_root, info, profile_name);
  if (!folder) return std::unexpected(folder.error());
  auto root_text = passed_path(game_data_root);
  if (!root_text) return std::unexpected(root_text.error());

  LaunchCommand cmd;
  cmd.program = java;
  cmd.working_dir = *folder;
  auto& args = cmd.args;

  // Server argument text that is present and not blank replaces the built-in command entirely.
  if (info.arguments && !is_unicode_blank(*info.arguments)) {
    push_server_args(args, info, *root_text, options, pack_override, gateway_base);
    return cmd;
  }

  // The profile's own name stands in when the server gives none; it names the client jar and gives
  // the --version value.
  std::string version_name = info.profileName ? *info.profileName : std::string(profile_name);
  args.push_back(xms_arg(options));
  args.push_back(xmx_arg(options));
  for (auto f : BUILTIN_JVM_FLAGS) args.emplace_back(f);
  std::error_code ec;
  fs::path natives = *folder / "natives";
  auto folder_text = passed_path(*folder);
  auto assets_text = passed_path(game_data_root / "shared data" / "assets");
  auto natives_text = passed_path(natives);
  // All three paths must have exact UTF-8 forms, even though natives is passed only when that
  // folder exists.
  for (const auto* t : {&folder_text, &assets_text, &natives_text})
    if (!*t) return std::unexpected(t->error());
  if (fs::is_directory(natives, ec)) args.push_back("-Djava.library.path=" + *natives_text);
  for (auto& t : filter_custom_jvm_args(options.custom_jvm_args)) args.push_back(std::move(t));
  // All JVM options precede the main class, because Java hands everything after the main class to
  // the game.
  args.push_back("-cp");
  args.push_back(build_classpath(*folder, version_name));
  args.emplace_back(GAME_MAIN_CLASS);
  auto push = [&](std::string_view k, std::string v) {
    args.emplace_back(k);
    args.push_back(std::move(v));
  };
  push("--username", std::string(user_name));
  push("--version", version_name);
  push("--gameDir", *folder_text);
  push("--assetsDir", *assets_text);
  push("--assetIndex", info.minecraftVersion ? *info.minecraftVersion : std::string(DEFAULT_ASSET_INDEX));
  push("--uuid", std::string(user_uuid));
  push("--accessToken", std::string(access_token));
  push("--userType", "mojang");
  push("--versionType", "release");
  push_window_args(args, options);
  return cmd;
}

std::expected<platform::Process, std::string> launch_game(
    const fs::path& game_data_root, const ProfileReadInfoDto& info, std::string_view user_name,
    std::string_view user_uuid, std::string_view access_token, const LaunchOptions& options,
    std::string_view profile_name, bool pack_override, std::string_view gateway_base) {
  auto java = find_java_executable(game_data_root, options, info);
  if (!java) return std::unexpected(java.error());

  // Always a path, never a bare name that a PATH search could turn into another program.
  std::error_code ec;
  // If the absolute form cannot be made, the found path is used as it is.
  fs::path program = fs::absolute(*java, ec);
  if (ec) program = *java;

  // The server may name a Java path; what is started must still be a Java
  // executable, so that nothing from the server can start another program. The
  // player's own pick stands. The player's text becomes a path as the lookup
  // made it (UTF-8), so that a non-ASCII path compares equal on every system.
  const bool players_choice = options.java_path && !is_unicode_blank(*options.java_path) &&
                              path_from_utf8(*options.java_path) == *java;
  const std::string program_text = path_text(program);
  const std::string file_name = path_text(program.filename());
  const bool java_name = iequals_ascii(file_name, "javaw.exe") || iequals_ascii(file_name, "java.exe");
  // A NUL anywhere in the path refuses even the player's own pick. Otherwise the file name must be
  // java.exe or javaw.exe in any ASCII case, unless the player chose exactly this path.
  if (program_text.find('\0') != std::string::npos || (!players_choice && !java_name))
    return std::unexpected(fmt::format(fmt::runtime(NOT_JAVA), printable_path_text(program_text)));

  auto cmd = build_launch_command(*java, game_data_root, info, user_name, user_uuid, access_token, options,
                                  profile_name, pack_override, gateway_base);
  if (!cmd) return std::unexpected(cmd.error());

  // Both folders are made before the start; a failure leaves ec set but does not stop the launch.
  fs::create_directories(cmd->working_dir, ec);
  fs::create_directories(cmd->working_dir / "logs", ec);

  platform::ProcessSpec spec;
  spec.program = program;
  spec.args = cmd->args;
  spec.working_dir = cmd->working_dir;
  spec.output = platform::ChildOutput::Inherit;
  // The listed variables are removed from the environment the game inherits, and the game's output
  // goes to this process's own streams.
  for (auto v : REMOVED_JAVA_ENV) spec.env_remove.emplace_back(v);
  auto child = platform::start_process(spec);
  // The error names the found Java path, not its absolute form.
  if (!child) return std::unexpected(fmt::format(fmt::runtime(LAUNCH_FAILED), path_text(*java), child.error()));
  return std::move(*child);
}

}  // namespace kelvoran
