#include "game/java_lookup.hpp"

#include "core/api.hpp"
#include "core/settings.hpp"
#include "platform/file_ops.hpp"
#include "platform/java_places.hpp"
#include "util/utf8_lossy.hpp"

#include <functional>
#include <system_error>

namespace kelvoran {
namespace fs = std::filesystem;

namespace {

constexpr int RUNTIME_WALK_DEPTH = 8;
constexpr int VENDOR_WALK_DEPTH = 6;

// Unicode White_Space, as UTF-8 sequences.
constexpr std::string_view WHITE_SPACE[] = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

std::string_view trim_unicode(std::string_view s) {
  for (bool changed = true; changed && !s.empty();) {
    changed = false;
    for (auto ws : WHITE_SPACE) {
      if (s.starts_with(ws)) {
        s.remove_prefix(ws.size());
        changed = true;
      }
      if (s.ends_with(ws)) {
        s.remove_suffix(ws.size());
        changed = true;
      }
    }
  }
  return s;
}

bool metadata_ok(const fs::path& p) {
  std::error_code ec;
  (void)fs::status(p, ec);
  return !ec;
}

std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  for (std::size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += with.size())
    text.replace(pos, what.size(), with);
  return text;
}

// Depth-first walk in listing order; `max_depth` counts levels below `dir`.
// Unreadable entries are passed over. The first entry `accept` takes wins.
std::optional<fs::path> walk_first(const fs::path& dir, int depth, int max_depth, bool follow_links,
                                   const std::function<bool(const fs::directory_entry&)>& accept) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const auto& entry = *it;
    if (accept(entry)) return entry.path();
    if (depth + 1 >= max_depth) continue;
    bool descend = false;
    if (follow_links) {
      std::error_code sec;
      descend = fs::is_directory(entry.status(sec)) && !sec;
    } else {
      auto kind = platform::entry_kind_no_follow(entry.path());
      descend = kind && *kind == platform::EntryKind::Directory;
    }
    if (descend)
      if (auto hit = walk_first(entry.path(), depth + 1, max_depth, follow_links, accept)) return hit;
  }
  return std::nullopt;
}

bool is_javaw_file(const fs::directory_entry& entry) {
  if (!is_javaw_exe(path_to_utf8_lossy(entry.path().filename()))) return false;
  std::error_code ec;
  return fs::is_regular_file(entry.status(ec)) && !ec;
}

}  // namespace

bool is_javaw_exe(std::string_view name) {
  constexpr std::string_view expected = "javaw.exe";
  if (name.size() != expected.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != expected[i]) return false;
  }
  return true;
}

fs::path java_runtime_dir(const fs::path& game_data_root) {
  return game_data_root / "shared data" / "runtime" / "windows-x64";
}

std::expected<fs::path, std::string> find_java_executable(const fs::path& root,
                                                          const std::optional<std::string>& player_java_path,
                                                          const std::optional<std::string>& server_java_path,
                                                          const JavaSystemPlaces& places) {
  // 1. The player's choice, as stored.
  if (player_java_path && !trim_unicode(*player_java_path).empty()) {
    fs::path p = path_from_utf8(*player_java_path);
    if (metadata_ok(p)) return p;
  }
  // 2. The server's choice, under the game-data root.
  if (server_java_path && !trim_unicode(*server_java_path).empty()) {
    fs::path p = path_from_utf8(replace_all(*server_java_path, "{localPath}", path_to_utf8_lossy(root)));
    if (metadata_ok(p)) return p;
  }
  // 3. The base package's component runtimes.
  fs::path runtime = java_runtime_dir(root);
  for (auto component : JAVA_RUNTIME_COMPONENTS) {
    fs::path p = runtime / component / "bin" / "javaw.exe";
    if (metadata_ok(p)) return p;
  }
  // 4. Anywhere below the runtime folder.
  {
    std::error_code ec;
    if (fs::is_directory(runtime, ec))
      if (auto hit = walk_first(runtime, 0, RUNTIME_WALK_DEPTH, false, is_javaw_file)) return *hit;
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
    auto hit = walk_first(vendor, 0, VENDOR_WALK_DEPTH, true, [](const fs::directory_entry& e) {
      return is_javaw_file(e) && e.path().parent_path().filename() == "bin";
    });
    if (hit) return *hit;
  }
  // 7. The system's path lookup; its answer is taken without a test.
  if (!places.where.program.empty()) {
    if (auto run = platform::run_capture(places.where); run && run->exit_code == 0) {
      std::string out = utf8_lossy(run->out);
      std::string_view line(out);
      line = line.substr(0, line.find('\n'));
      if (line.ends_with('\r')) line.remove_suffix(1);
      line = trim_unicode(line);
      if (!line.empty()) return path_from_utf8(line);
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
