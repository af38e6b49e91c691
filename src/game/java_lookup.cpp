/*
 * Locates the Java executable for a launch by testing candidate places in a fixed order and
 * returning the first that passes. Steps 1 to 5 accept a candidate whose status can be read. The
 * folder walks accept only a regular file named javaw.exe in any ASCII case. The path-lookup
 * answer is taken without a test. java_system_places gathers the machine's inputs, so the explicit
 * overload can also run with other places.
 */
#include "game/java_lookup.hpp"

#include "core/api.hpp"
#include "core/settings.hpp"
#include "game/folder_walk.hpp"
#include "platform/file_ops.hpp"
#include "platform/java_places.hpp"
#include "util/text_case.hpp"
#include "util/unicode.hpp"
#include "util/utf8_lossy.hpp"

#include <functional>
#include <system_error>

namespace kelvoran {
namespace fs = std::filesystem;

namespace {

constexpr int RUNTIME_WALK_DEPTH = 8;
constexpr int VENDOR_WALK_DEPTH = 6;

// True when the system reports the path's status without error. A missing path fails, but a folder
// passes as well as a file.
bool metadata_ok(const fs::path& p) {
  std::error_code ec;
  (void)fs::status(p, ec);
  return !ec;
}

// The search resumes after the inserted text, so a replacement that contains `what` is not
// replaced again. "{localPath}\bin" with root "D:\G" gives "D:\G\bin".
std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  for (std::size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += with.size())
    text.replace(pos, what.size(), with);
  return text;
}

// The first entry below `dir` (listing order, depth first) that `accept` takes.
std::optional<fs::path> walk_first(const fs::path& dir, int max_depth, bool follow_links,
                                   const std::function<bool(const fs::directory_entry&)>& accept) {
  std::optional<fs::path> hit;
  // Returning false from the visitor ends the walk at the first accepted entry, so hit holds the
  // earliest match in walk order.
  walk_folder(dir, FolderWalk{max_depth, follow_links}, [&](const fs::directory_entry& entry, int) {
    if (!accept(entry)) return true;
    hit = entry.path();
    return false;
  });
  return hit;
}

// A path text with NUL names no file: the system would stop reading it there.
bool names_a_file(std::string_view text) { return text.find('\0') == std::string_view::npos; }

// The name test comes first, so the status is read only for entries named javaw.exe. The status
// follows links, so a link to a regular file also passes.
bool is_javaw_file(const fs::directory_entry& entry) {
  if (!is_javaw_exe(path_to_utf8_lossy(entry.path().filename()))) return false;
  std::error_code ec;
  return fs::is_regular_file(entry.status(ec)) && !ec;
}

}  // namespace

bool is_javaw_exe(std::string_view name) { return iequals_ascii(name, "javaw.exe"); }

fs::path java_runtime_dir(const fs::path& game_data_root) {
  return game_data_root / "shared data" / "runtime" / "windows-x64";
}

std::expected<fs::path, std::string> find_java_executable(const fs::path& root,
                                                          const std::optional<std::string>& player_java_path,
                                                          const std::optional<std::string>& server_java_path,
                                                          const JavaSystemPlaces& places) {
  // 1. The player's choice, as stored.
  if (player_java_path && !is_unicode_blank(*player_java_path) && names_a_file(*player_java_path)) {
    fs::path p = path_from_utf8(*player_java_path);
    if (metadata_ok(p)) return p;
  }
  // 2. The server's choice, under the game-data root.
  if (server_java_path && !is_unicode_blank(*server_java_path) && names_a_file(*server_java_path)) {
    // {localPath} is replaced with the root's UTF-8 text (lossy) before the text becomes a path.
    fs::path p = path_from_utf8(replace_all(*server_java_path, "{localPath}", path_to_utf8_lossy(root)));
    if (metadata_ok(p)) return p;
  }
  // 3. The base package's component runtimes.
  fs::path runtime = java_runtime_dir(root);
  // Components are tried in JAVA_RUNTIME_COMPONENTS order, and the first with bin/javaw.exe wins.
  for (auto component : JAVA_RUNTIME_COMPONENTS) {
    fs::path p = runtime / component / "bin" / "javaw.exe";
    if (metadata_ok(p)) return p;
  }
  // 4. Anywhere below the runtime folder.
  {
    std::error_code ec;
    if (fs::is_directory(runtime, ec))
      if (auto hit = walk_first(runtime, RUNTIME_WALK_DEPTH, false, is_javaw_file)) return *hit;
  }
  // 5. JAVA_HOME; the only place where "java.exe" is accepted.
  if (places.java_home) {
    fs::path home = path_from_utf8(*places.java_home);
    if (fs::path p = home / "bin" / "javaw.exe"; metadata_ok(p)) return p;
    if (fs::path p = home / "bin" / "java.exe"; metadata_ok(p)) return p;
  }
  // 6. Vendor install folders, links followed.
  for (const auto& vendor : places.vendor_dirs) {
    if (!metadata_ok(vendor)) continue;
    // In vendor folders, javaw.exe must sit directly in a folder named "bin".
    auto hit = walk_first(vendor, VENDOR_WALK_DEPTH, true, [](const fs::directory_entry& e) {
      return is_javaw_file(e) && e.path().parent_path().filename() == "bin";
    });
    if (hit) return *hit;
  }
  // 7. The system's path lookup; its answer is taken without a test.
  if (!places.where.program.empty()) {
    if (auto run = platform::run_capture(places.where); run && run->exit_code == 0) {
      std::string out = utf8_lossy(run->out);
      // Only the first line of the output is taken, with a trailing carriage return and
      // surrounding white space removed. An empty line, or one containing NUL, falls through to
      // the not-found error.
      std::string_view line(out);
      line = line.substr(0, line.find('\n'));
      if (line.ends_with('\r')) line.remove_suffix(1);
      line = trim_unicode_white_space(line);
      if (!line.empty() && names_a_file(line)) return path_from_utf8(line);
    }
  }
  return std::unexpected(std::string(JAVA_NOT_FOUND_TEXT));
}

JavaSystemPlaces java_system_places() {
  JavaSystemPlaces places;
  places.java_home = platform::environment_variable("JAVA_HOME");
  places.vendor_dirs = platform::java_vendor_dirs();
  places.where = platform::where_javaw_command();
  return places;
}

std::expected<fs::path, std::string> find_java_executable(const fs::path& root, const LaunchOptions& options,
                                                          const ProfileReadInfoDto& info) {
  return find_java_executable(root, options.java_path, info.javaPath, java_system_places());
}

}  // namespace kelvoran
