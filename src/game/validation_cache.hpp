// The validation cache: size, modification time and SHA-1 of every game file
// once proved good by hashing, so that an unchanged file is not read again.
// Kept as ".validation_cache.tsv" in the game-data root, shared by all packs.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace kelvoran {

inline constexpr std::string_view VALIDATION_CACHE_FILE = ".validation_cache.tsv";

struct CachedFileState {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;  // ms since 1970-01-01 UTC, see file_mtime_millis
  std::string sha1;         // as stored

  bool operator==(const CachedFileState&) const = default;
};

// Key: the output of normalize_cache_path.
using ValidationCache = std::unordered_map<std::string, CachedFileState>;

// Full Unicode lower case, "\" separators, no leading "\", cut at the first
// "game data\", else "shared data\", else "assets\".
std::string normalize_cache_path(std::string_view path);

// Adds every valid line of the text; invalid lines are skipped.
void parse_validation_cache(std::string_view text, ValidationCache& cache);

// The stored hash when the key is present with this size.
std::optional<std::string> cached_hash_by_size(const ValidationCache& cache, std::string_view path, std::uint64_t size);

// The stored hash when the key is present with this size and the same mtime
// (an mtime of 0 on either side matches any).
std::optional<std::string> cached_hash_by_size_and_mtime(const ValidationCache& cache, std::string_view path,
                                                         std::uint64_t size, std::uint64_t mtime);

// Stores the state under the normalised key, replacing an earlier one.
void insert_cached_state(ValidationCache& cache, std::string_view path, CachedFileState state);

// The file's last-write time in whole ms since 1970-01-01 UTC; 0 for earlier times.
std::expected<std::uint64_t, std::error_code> file_mtime_millis(const std::filesystem::path& path);

// Reads the cache of the game-data root; when that gives no entry, the copy in
// the local store folder (unless it is the same file).
ValidationCache load_validation_cache(const std::filesystem::path& game_data_root,
                                      const std::optional<std::filesystem::path>& local_store_dir);

// Replaces the cache file of the game-data root through a temporary file that is
// flushed and moved over it; temporary files that earlier writers left behind
// (killed mid-write) are removed first. The error is the system's own.
std::expected<void, std::error_code> write_validation_cache(const std::filesystem::path& game_data_root,
                                                            const ValidationCache& cache);

}  // namespace kelvoran
