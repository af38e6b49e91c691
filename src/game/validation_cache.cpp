/*
 * Keeps, for each game file already hashed, its size, modification time and SHA-1 under a
 * normalised path key, so an unchanged file need not be hashed again. The file on disk holds one
 * entry per line as four tab-separated fields: key, size, mtime and hash. Loading parses the
 * game-data root's copy and falls back to the local store copy only when the first gave no entry.
 * Every lookup and insert passes its path through normalize_cache_path, so paths that differ in
 * case, separators or leading folders reach the same entry. Writing skips entries that could not
 * be read back and replaces the whole file.
 */
#include "game/validation_cache.hpp"

#include "platform/file_ops.hpp"
#include "platform/replace_file.hpp"
#include "util/unicode.hpp"
#include "util/utf8_lossy.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <random>

namespace kelvoran {

namespace {

// Takes an optional leading '+' and then decimal digits only; empty text, any other character or a
// value above UINT64_MAX gives nothing.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Rejects before multiplying. With v = 1844674407370955161 and d = 6 the bound is
    // 1844674407370955160, so v*10+6 would overflow and is refused; with d = 5 the bound is
    // ...161, and the result is exactly UINT64_MAX.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Normalises the query the same way keys were stored; the pointer refers into the map and stays
// valid until that entry is erased.
const CachedFileState* find_state(const ValidationCache& cache, std::string_view path) {
  auto it = cache.find(normalize_cache_path(path));
  return it == cache.end() ? nullptr : &it->second;
}

// Reads the whole file as UTF-8 text; nothing when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() catches a read error part-way through the stream, which would otherwise leave a
  // truncated but valid-looking text.
  if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
  return text;
}

bool fits_in_line(std::string_view s) { return s.find_first_of("\t\r\n") == std::string_view::npos; }

}  // namespace

// Example: "/Games/Game Data/Mods/A.jar" becomes "\games\game data\mods\a.jar", then "games\game
// data\mods\a.jar", then "game data\mods\a.jar". The anchors are tried in list order, not by
// position, so "game data\" wins even when "assets\" appears earlier.
std::string normalize_cache_path(std::string_view path) {
  std::string key = unicode_lower(path);
  for (auto& c : key)
    if (c == '/') c = '\\';
  std::size_t lead = key.find_first_not_of('\\');
  // A path made only of separators leaves no first other character, so the key becomes empty.
  key.erase(0, lead == std::string::npos ? key.size() : lead);
  for (std::string_view anchor : {"game data\\", "shared data\\", "assets\\"}) {
    if (auto at = key.find(anchor); at != std::string::npos) return key.substr(at);
  }
  return key;
}

// Entries already in the cache stay unless a line replaces them, and a later line with the same
// normalised key overwrites an earlier one.
void parse_validation_cache(std::string_view text, ValidationCache& cache) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    // Drops the '\r' of a CRLF ending; only lines that ended with '\n' are trimmed.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string_view fields[4];
    std::size_t count = 0, start = 0;
    for (;;) {
      std::size_t tab = line.find('\t', start);
      // Counting goes on past four fields, so a line with extra tabs gets count above 4 and is
      // rejected instead of being cut short.
      if (count < 4) fields[count] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
      ++count;
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (count != 4) continue;
    auto size = parse_u64(fields[1]);
    auto mtime = parse_u64(fields[2]);
    if (!size || !mtime) continue;
    cache.insert_or_assign(normalize_cache_path(fields[0]), CachedFileState{*size, *mtime, std::string(fields[3])});
  }
}

std::optional<std::string> cached_hash_by_size(const ValidationCache& cache, std::string_view path, std::uint64_t size) {
  const CachedFileState* s = find_state(cache, path);
  if (!s || s->size != size) return std::nullopt;
  return s->sha1;
}

std::optional<std::string> cached_hash_by_size_and_mtime(const ValidationCache& cache, std::string_view path,
                                                         std::uint64_t size, std::uint64_t mtime) {
  const CachedFileState* s = find_state(cache, path);
  if (!s || s->size != size) return std::nullopt;
  // An mtime of 0 on either side acts as a wildcard: stored 0 with current 5000 is a hit, while
  // stored 4000 with current 5000 is a miss.
  if (s->mtime != mtime && s->mtime != 0 && mtime != 0) return std::nullopt;
  return s->sha1;
}

void insert_cached_state(ValidationCache& cache, std::string_view path, CachedFileState state) {
  cache.insert_or_assign(normalize_cache_path(path), std::move(state));
}

// A negative time (before 1970) is clamped to 0, which the mtime lookup then treats as matching
// any time.
std::expected<std::uint64_t, std::error_code> file_mtime_millis(const std::filesystem::path& path) {
  const auto ms = platform::modified_millis(path);
  if (!ms) return std::unexpected(ms.error());
  return *ms < 0 ? 0 : static_cast<std::uint64_t>(*ms);
}

// The fallback also runs when the primary file exists but has no valid line.
ValidationCache load_validation_cache(const std::filesystem::path& game_data_root,
                                      const std::optional<std::filesystem::path>& local_store_dir) {
  ValidationCache cache;
  const auto primary = game_data_root / VALIDATION_CACHE_FILE;
  if (auto text = read_utf8_file(primary)) parse_validation_cache(*text, cache);
  if (!cache.empty() || !local_store_dir) return cache;
  const auto legacy = *local_store_dir / VALIDATION_CACHE_FILE;
  // Paths are compared as written, not resolved.
  if (legacy == primary) return cache;
  if (auto text = read_utf8_file(legacy)) parse_validation_cache(*text, cache);
  return cache;
}

// Lines follow the map's iteration order, which is unspecified. Numbers are written in decimal,
// the form that parse_u64 reads back.
std::expected<void, std::error_code> write_validation_cache(const std::filesystem::path& game_data_root,
                                                            const ValidationCache& cache) {
  std::string text;
  for (const auto& [key, state] : cache) {
    // A key or hash with a line or field separator would read back as another entry.
    if (!fits_in_line(key) || !fits_in_line(state.sha1)) continue;
    text += key;
    text += '\t';
    text += std::to_string(state.size);
    text += '\t';
    text += std::to_string(state.mtime);
    text += '\t';
    text += state.sha1;
    text += '\n';
  }

  const auto target = game_data_root / VALIDATION_CACHE_FILE;
  // Unique temporary name: two synchronisations may write at once; the last move wins.
  if (auto written = platform::replace_file(target, text); !written) return std::unexpected(written.error().error);
  return {};
}

}  // namespace kelvoran
