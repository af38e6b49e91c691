/*
 * Enforces the server's mod list on disk before the game starts. check_mods_folders groups the
 * server's files by the mods folder that split_mods_path finds in each directory, keyed by the
 * lowercased name below it with any ".disabled" removed. It adds a "coremods" sibling for each
 * such folder, lists each folder tree on disk, and moves links, foreign mod files and queued files
 * that find_mismatched_files reports into "removed-mods" through move_into_folder. The first
 * failed move stops the walk and is kept; mods_check_verdict then turns the result into a log line
 * and, when needed, the text that blocks the start.
 */
#include "game/mods_check.hpp"

#include "game/mods_folder.hpp"
#include "game/sha1.hpp"
#include "platform/error_text.hpp"
#include "util/diagnostic.hpp"
#include "util/unicode.hpp"
#include "util/utf8_lossy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view MOVE_FAILED_LOG = "Не удалось убрать посторонние моды: {}\n";
constexpr std::string_view MOVE_FAILED = "Не удалось убрать посторонние моды из папки mods: {}. Закройте игру и повторите.";
constexpr std::string_view CHANGED_LOG = "Изменённые моды перенесены в {}: {}\n";
constexpr std::string_view CHANGED =
    "Файлы модов были изменены и убраны. Нажмите «Играть» ещё раз: лаунчер скачает их заново.";
constexpr std::string_view REMOVED_LOG = "Посторонние моды перенесены в {}: {}\n";
constexpr std::string_view DISABLED_SUFFIX = ".disabled";

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Only one trailing ".disabled" is removed, so "a.jar.disabled" and "a.jar" share a key, while
// "a.disabled.disabled" keeps one suffix.
std::string strip_disabled(std::string s) {
  if (ends_with(s, DISABLED_SUFFIX)) s.resize(s.size() - DISABLED_SUFFIX.size());
  return s;
}

// Empty parts are kept: "a//b" gives "a", "", "b", and "" gives one empty part; folder_under_root
// skips the empty ones.
std::vector<std::string_view> split_slash(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (true) {
    size_t end = s.find('/', pos);
    parts.push_back(s.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return parts;
}

// A folder from the server that stays below the root: no ".", "..", drive or root part.
std::optional<fs::path> folder_under_root(const fs::path& root, std::string_view folder) {
  fs::path p = root;
  for (auto part : split_slash(folder)) {
    // Any colon refuses the whole folder, which covers drive letters and NTFS stream names alike.
    if (part == "." || part == ".." || part.find(':') != std::string_view::npos) return std::nullopt;
    if (!part.empty()) p /= path_from_utf8(part);
  }
  return p;
}

// Case is folded before ".disabled" is stripped, so "Foo.JAR.disabled" counts as a mod file; other
// files such as configs are left in place unless they are links.
bool is_mod_file_name(std::string_view rel_name) {
  std::string name = unicode_lower(strip_disabled(std::string(rel_name)));
  return ends_with(name, ".jar") || ends_with(name, ".zip") || ends_with(name, ".litemod");
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

}  // namespace

ModsCheckResult check_mods_folders(const fs::path& root, const std::vector<ProfileFileDto>& files) {
  // Ordered maps: any order is acceptable, a fixed one keeps runs repeatable.
  std::map<std::string, std::map<std::string, std::string>> table;
  for (const auto& f : files) {
    auto split = split_mods_path(f.directory);
    // Server files that lie outside any mods folder play no part in this check.
    if (!split) continue;
    auto& [folder, rest] = *split;
    if (!folder_under_root(root, folder)) continue;
    // Two server entries with the same key leave the later one's hash in the table.
    table[folder][strip_disabled(unicode_lower(rest))] = f.hash;
  }
  std::vector<std::string> siblings;
  for (const auto& [folder, _] : table) {
    auto slash = folder.rfind('/');
    // Example: "packs/x/mods" gives "packs/x/coremods" and "mods" gives "coremods". try_emplace
    // keeps a folder the server lists itself; an added empty map means every mod file or link
    // found there is foreign.
    siblings.push_back(slash == std::string::npos ? "coremods" : folder.substr(0, slash) + "/coremods");
  }
  for (auto& s : siblings) table.try_emplace(s);

  ModsCheckResult result;
  fs::path removed_folder = root / REMOVED_MODS_FOLDER;
  // Records the error text of the first failed move; returning false makes every caller return the
  // result at once, leaving later files unchecked.
  auto move = [&](const fs::path& path, const std::string& rel_name, std::vector<std::string>& into) {
    auto moved = move_into_folder(removed_folder, path, rel_name);
    if (!moved) {
      result.move_failure = platform::error_text(moved.error());
      return false;
    }
    into.push_back(rel_name);
    return true;
  };

  for (const auto& [folder, expected] : table) {
    auto dir = folder_under_root(root, folder);
    if (!dir) continue;
    std::vector<CollectedFile> entries;
    collect_files_recursive(*dir, "", 0, entries);

    std::vector<ExpectedFile<std::string>> verify;
    for (auto& e : entries) {
      std::string key = strip_disabled(unicode_lower(e.rel_name));
      auto known = expected.find(key);
      // A listed name that turns out to be a link is moved aside rather than hashed; only non-link
      // entries are queued for hash checking.
      if (!expected.empty() && known != expected.end()) {
        if (e.is_link) {
          if (!move(e.path, e.rel_name, result.removed)) return result;
        } else {
          verify.push_back({e.path, known->second, e.rel_name});
        }
      } else if (e.is_link || is_mod_file_name(e.rel_name)) {
        if (!move(e.path, e.rel_name, result.removed)) return result;
      }
    }
    for (auto& m : find_mismatched_files(std::move(verify)))
      if (!move(m.path, m.data, result.changed)) return result;
  }
  // Sorting gives byte order of the relative names, whatever order the folders and listings came
  // in.
  std::sort(result.removed.begin(), result.removed.end());
  std::sort(result.changed.begin(), result.changed.end());
  return result;
}

std::optional<std::string> mods_check_verdict(const ModsCheckResult& r) {
  // A failed move outranks changed files, and removed foreign files alone do not block the start:
  // they are only logged.
  if (r.move_failure) {
    print_diagnostic(stdout, MOVE_FAILED_LOG, *r.move_failure);
    return fmt::format(fmt::runtime(MOVE_FAILED), *r.move_failure);
  }
  if (!r.changed.empty()) {
    print_diagnostic(stdout, CHANGED_LOG, REMOVED_MODS_FOLDER, join(r.changed, ", "));
    return std::string(CHANGED);
  }
  if (!r.removed.empty()) print_diagnostic(stdout, REMOVED_LOG, REMOVED_MODS_FOLDER, join(r.removed, ", "));
  return std::nullopt;
}

}  // namespace kelvoran
