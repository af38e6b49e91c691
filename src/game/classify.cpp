#include "game/classify.hpp"

#include "game/mods_folder.hpp"
#include "game/paths.hpp"
#include "game/sha1.hpp"
#include "net/manifest.hpp"
#include "util/unicode.hpp"

#include <array>
#include <vector>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

namespace kelvoran {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 11> USER_DATA_FOLDERS = {
    "saves", "screenshots", "resourcepacks", "shaderpacks", "schematics", "XaeroWaypoints",
    "xaero", "logs",        "crash-reports", "config",      "defaultconfigs"};

constexpr std::array<std::string_view, 9> USER_FILES = {
    "options.txt",     "optionsof.txt",     "optionsshaders.txt", "servers.dat",           "servers.dat_old",
    "usercache.json",  "username-cache.json", "hotbar.nbt",       "customskinloader.json"};

constexpr std::string_view OPTIONAL_MOD_MARK = "-optional-mod.jar";
constexpr std::string_view DISABLED_SUFFIX = ".disabled";

std::string_view strip_leading_separators(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.front() == '\\') s.remove_prefix(1);
  return s;
}

bool is_user_data(std::string_view lower) {
  // Lower-cased once: this runs for every manifest entry. Never destroyed: a
  // synchronisation may still run while the process exits.
  static const auto& folders = *[] {
    auto* out = new std::vector<std::pair<std::string, std::string>>;
    for (std::string_view folder : USER_DATA_FOLDERS) {
      const std::string name = unicode_lower(folder);
      out->emplace_back("/" + name, "\\" + name);
    }
    return out;
  }();
  for (const auto& [slashed, backslashed] : folders)
    if (lower.find(slashed) != std::string_view::npos || lower.find(backslashed) != std::string_view::npos) return true;
  for (std::string_view file : USER_FILES)
    if (lower.ends_with(file)) return true;
  return false;
}

bool is_asset_or_runtime(std::string_view lower) {
  std::string slashed(lower);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  std::string_view s = slashed;
  return s.starts_with("shared data/assets/") || s.starts_with("shared data/runtime/") || s.starts_with("assets/") ||
         s.find("/assets/") != std::string_view::npos;
}

bool exists_any(const fs::path& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

std::optional<uint64_t> length_of(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return static_cast<uint64_t>(n);
}

fs::path with_disabled(const fs::path& p) {
  fs::path out = p;
  out += ".disabled";
  return out;
}

struct PendingHash {
  fs::path path;
  std::string key;
  std::size_t entry = 0;  // index into the manifest
  uint64_t size = 0;
  uint64_t mtime = 0;
  bool disabled = false;  // the ".disabled" copy of an optional mod
};

// The entry to fetch for a pending file that failed: a damaged ".disabled"
// copy is fetched again under that name, so the mod stays switched off.
ProfileFileDto download_for(const ProfileFileDto& entry, bool disabled) {
  ProfileFileDto copy = entry;
  if (disabled) copy.directory += DISABLED_SUFFIX;
  return copy;
}

}  // namespace

std::vector<ProfileFileDto> classify_manifest_files(const fs::path& data_root, const std::vector<ProfileFileDto>& files,
                                                    ValidationCache& cache) {
  std::vector<ProfileFileDto> download;
  std::vector<PendingHash> pending;

  for (std::size_t index = 0; index < files.size(); ++index) {
    const ProfileFileDto& entry = files[index];
    // An entry that cannot lie under the root is not looked at on disk; the
    // download refuses it with its own message.
    if (manifest_path_problem(entry.directory)) {
      download.push_back(entry);
      continue;
    }
    const std::string rel(strip_leading_separators(entry.directory));
    const fs::path full = join_relative_path(data_root, entry.directory);
    const bool optional = rel.find(OPTIONAL_MOD_MARK) != std::string::npos;
    const bool in_mods = split_mods_path(rel).has_value();
    const std::string lower = unicode_lower(rel);

    // 1. The player's own data: fetched only when missing.
    if (!in_mods && is_user_data(lower) && exists_any(full)) continue;

    // 2. A switched-off optional mod of the right size is checked as it is.
    if (optional) {
      const fs::path disabled = with_disabled(full);
      auto len = length_of(disabled);
      if (len && *len == entry.size) {
        auto mtime = file_mtime_millis(disabled);
        if (!mtime) {
          download.push_back(download_for(entry, true));
          continue;
        }
        const std::string key = rel + std::string(DISABLED_SUFFIX);
        if (!in_mods) {
          if (auto h = cached_hash_by_size_and_mtime(cache, key, entry.size, *mtime)) {
            if (sha1_hex_matches(*h, entry.hash)) continue;
          } else if (auto h2 = cached_hash_by_size(cache, key, entry.size); h2 && sha1_hex_matches(*h2, entry.hash)) {
            insert_cached_state(cache, key, CachedFileState{entry.size, *mtime, *h2});
            continue;
          }
        }
        pending.push_back({disabled, key, index, entry.size, *mtime, true});
        continue;
      }
    }

    // 3. Missing, unreadable or of another size.
    auto len = length_of(full);
    if (!len || *len != entry.size) {
      download.push_back(entry);
      continue;
    }

    // 4. Assets and the runtime are trusted by their size.
    if (is_asset_or_runtime(lower)) continue;

    // 5. The cache, unless the file lies in a mods folder.
    auto mtime = file_mtime_millis(full);
    if (!mtime) {
      download.push_back(entry);
      continue;
    }
    if (!in_mods) {
      if (auto h = cached_hash_by_size_and_mtime(cache, rel, entry.size, *mtime)) {
        if (sha1_hex_matches(*h, entry.hash)) continue;
      } else if (auto h2 = cached_hash_by_size(cache, rel, entry.size); h2 && sha1_hex_matches(*h2, entry.hash)) {
        insert_cached_state(cache, rel, CachedFileState{entry.size, *mtime, *h2});
        continue;
      }
    }
    pending.push_back({full, rel, index, entry.size, *mtime, false});
  }

  if (!pending.empty()) {
    std::vector<HashEntry<std::size_t>> jobs;
    jobs.reserve(pending.size());
    for (std::size_t i = 0; i < pending.size(); ++i) jobs.push_back({pending[i].path, i});
    auto hashed = hash_listed_files(jobs);
    for (const auto& result : hashed) {
      const PendingHash& p = pending[result.data];
      const ProfileFileDto& entry = files[p.entry];
      if (result.sha1 && sha1_hex_matches(*result.sha1, entry.hash))
        insert_cached_state(cache, p.key, CachedFileState{p.size, p.mtime, *result.sha1});
      else
        download.push_back(download_for(entry, p.disabled));
    }
    (void)write_validation_cache(data_root, cache);
  }

  // A file listed twice is fetched once: two transfers must never write one file.
  std::set<std::string> seen;
  std::vector<ProfileFileDto> unique;
  unique.reserve(download.size());
  for (auto& d : download)
    if (seen.insert(manifest_path_key(d.directory)).second) unique.push_back(std::move(d));
  return unique;
}

}  // namespace kelvoran
