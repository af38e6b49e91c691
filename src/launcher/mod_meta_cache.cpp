#include "launcher/mod_meta_cache.hpp"

#include "core/image_decode.hpp"
#include "core/project_dirs.hpp"
#include "game/jar_icon.hpp"
#include "game/sha1.hpp"
#include "launcher/image_cache.hpp"
#include "net/mod_catalogue.hpp"
#include "net/url.hpp"
#include "util/json_read.hpp"
#include "util/read_file.hpp"
#include "util/windows_names.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <utility>

namespace kelvoran {

namespace json {
template <>
struct Record<ModMeta> {
  static constexpr std::string_view name = "ModMeta";
  static auto fields() {
    return std::tuple(json::field("project_id", &ModMeta::project_id), json::field("title", &ModMeta::title),
                      json::field("description", &ModMeta::description), json::field("tag", &ModMeta::tag),
                      json::field("icon_url", &ModMeta::icon_url));
  }
};
template <>
struct Record<ModMetaDiskCache> {
  static constexpr std::string_view name = "DiskCache";
  static auto fields() {
    return std::tuple(json::field("hits", &ModMetaDiskCache::hits), json::field("misses", &ModMetaDiskCache::misses));
  }
};
}  // namespace json

namespace {

// A cache larger than this is not read (and counts as empty).
constexpr std::uint64_t MOD_META_FILE_MAX_BYTES = 64ull << 20;

// Runs that overlap merge their findings into the file one at a time, so
// neither loses the other's entries.
std::mutex& cache_write_mutex() {
  static std::mutex m;
  return m;
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

ModMetaDiskCache read_cache_file(const std::filesystem::path& file) {
  auto text = read_file_capped(file, MOD_META_FILE_MAX_BYTES);
  if (!text) return {};
  auto cache = parse_mod_meta_cache(*text);
  return cache ? std::move(*cache) : ModMetaDiskCache{};
}

// What a successful lookup taught: a description, or none for a hash the
// catalogue does not know.
using Findings = std::vector<std::pair<std::string, std::optional<ModMeta>>>;

void apply_findings(ModMetaDiskCache& cache, const Findings& findings, std::uint64_t now) {
  for (const auto& [hash, meta] : findings) {
    if (meta) {
      cache.hits.insert_or_assign(hash, *meta);
      cache.misses.erase(hash);
    } else {
      cache.misses.insert_or_assign(hash, now);
    }
  }
}

// Entries of `from` that `into` lacks; a hash known as a hit is never a miss.
void add_missing(ModMetaDiskCache& into, const ModMetaDiskCache& from) {
  for (const auto& [hash, meta] : from.hits)
    if (into.hits.emplace(hash, meta).second) into.misses.erase(hash);
  for (const auto& [hash, when] : from.misses)
    if (!into.hits.contains(hash)) into.misses.emplace(hash, when);
}

// Rereads the file under the lock, merges this run's view and findings into it
// and writes it back through a temporary file; gives the merged cache.
ModMetaDiskCache merge_and_write(const std::filesystem::path& data_dir, ModMetaDiskCache cache,
                                 const Findings& findings, std::uint64_t now) {
  std::lock_guard lock(cache_write_mutex());
  const std::filesystem::path file = data_dir / MOD_META_FILE;
  ModMetaDiskCache merged = read_cache_file(file);
  add_missing(merged, cache);
  apply_findings(merged, findings, now);
  (void)store_cache_file(file, serialize_mod_meta_cache(merged));  // a failed write only costs a later lookup
  return merged;
}

std::optional<std::string> hash_file_task(const std::filesystem::path& path) {
  try {
    auto hex = sha1_file_hex(path);
    if (!hex) return std::nullopt;
    return std::move(*hex);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Task<std::optional<RgbaImage>> thumbnail_on_pool(std::string bytes) {
  auto job = [bytes = std::move(bytes)] { return icon_thumbnail(as_bytes(bytes)); };
  std::optional<RgbaImage> icon = co_await run_blocking(std::move(job));
  co_return icon;
}

// The project's icon from the icon folder, else from its address (http or
// https only), stored in the folder when it decodes.
Task<std::optional<RgbaImage>> load_icon(const HttpClient& client, const ModMeta& meta,
                                         const std::optional<std::filesystem::path>& data_dir) {
  if (!meta.icon_url) co_return std::nullopt;
  std::optional<std::filesystem::path> file;
  if (data_dir && is_icon_file_name(meta.project_id))
    file = *data_dir / MOD_ICONS_FOLDER / meta.project_id;
  if (file) {
    if (auto bytes = read_file_capped(*file, MOD_ICON_MAX_BYTES)) {
      std::optional<RgbaImage> cached = co_await thumbnail_on_pool(std::move(*bytes));
      if (cached) co_return cached;
    }
  }

  const std::optional<std::string> address = absolute_http_url(*meta.icon_url);
  if (!address) co_return std::nullopt;
  HttpRequest request;
  request.url = *address;
  request.max_body_bytes = MOD_ICON_MAX_BYTES;
  HttpResult answer = co_await client.send(std::move(request));
  if (!answer || !answer->is_success() || answer->body_error) co_return std::nullopt;
  std::string body = std::move(answer->body);
  std::optional<RgbaImage> icon = co_await thumbnail_on_pool(body);
  if (icon && file) (void)store_cache_file(*file, body);  // the next run fetches it again
  co_return icon;
}

std::uint64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace

std::expected<ModMetaDiskCache, std::string> parse_mod_meta_cache(std::string_view text) {
  return json::read<ModMetaDiskCache>(text);
}

std::string serialize_mod_meta_cache(const ModMetaDiskCache& cache) {
  // The maps' keys are unique and already in order: appended without the
  // ordered object's key search, which would make the whole write quadratic.
  nlohmann::ordered_json hits = nlohmann::ordered_json::object();
  auto& hit_members = hits.get_ref<nlohmann::ordered_json::object_t&>();
  hit_members.reserve(cache.hits.size());
  for (const auto& [hash, meta] : cache.hits) {
    nlohmann::ordered_json record;
    record["project_id"] = meta.project_id;
    record["title"] = meta.title;
    record["description"] = meta.description;
    record["tag"] = meta.tag;
    record["icon_url"] = meta.icon_url ? nlohmann::ordered_json(*meta.icon_url) : nlohmann::ordered_json(nullptr);
    hit_members.emplace_back(hash, std::move(record));
  }
  nlohmann::ordered_json misses = nlohmann::ordered_json::object();
  auto& miss_members = misses.get_ref<nlohmann::ordered_json::object_t&>();
  miss_members.reserve(cache.misses.size());
  for (const auto& [hash, when] : cache.misses) miss_members.emplace_back(hash, when);
  nlohmann::ordered_json doc;
  doc["hits"] = std::move(hits);
  doc["misses"] = std::move(misses);
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool is_icon_file_name(std::string_view project_id) {
  if (project_id.empty()) return false;
  const bool plain = std::all_of(project_id.begin(), project_id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  // Names Windows gives to devices whatever the folder are never icon file names.
  return plain && !is_windows_reserved_name(project_id);
}

std::optional<RgbaImage> icon_thumbnail(std::span<const std::uint8_t> bytes) {
  return decode_icon(bytes, MOD_ICON_MAX_BYTES);
}

Task<std::map<std::string, ResolvedModMeta>> resolve_mod_meta_in(std::vector<ModMetaRequest> requests,
                                                                 ModMetaRun run) {
  // 1. The hash of every request: the server's, else the installed file's.
  std::vector<std::pair<std::string, std::string>> pairs;  // (key, hash)
  for (auto& request : requests) {
    if (request.sha1) {
      pairs.emplace_back(std::move(request.key), ascii_lower(std::move(*request.sha1)));
    } else if (request.path) {
      auto job = [path = std::move(*request.path)] { return hash_file_task(path); };
      std::optional<std::string> hash = co_await run_blocking(std::move(job));
      if (hash) pairs.emplace_back(std::move(request.key), ascii_lower(std::move(*hash)));
    }
  }

  // 2-4. The cache, and the hashes it neither knows nor recently missed.
  ModMetaDiskCache cache;
  if (run.data_dir) cache = read_cache_file(*run.data_dir / MOD_META_FILE);
  std::vector<std::string> pending;
  std::set<std::string> seen;
  for (const auto& [key, hash] : pairs) {
    if (cache.hits.contains(hash) || seen.contains(hash)) continue;
    if (auto miss = cache.misses.find(hash); miss != cache.misses.end()) {
      const std::uint64_t age = miss->second > run.now ? 0 : run.now - miss->second;
      if (age < MOD_META_RETRY_SECS) continue;
    }
    seen.insert(hash);
    pending.push_back(hash);
  }

  // 5-7. The lookup; a failure leaves the cache as it was.
  const HttpClient client = mod_catalogue_client();
  if (!pending.empty()) {
    auto found = co_await fetch_mod_metadata(client, pending);
    if (found) {
      Findings findings;
      for (const auto& hash : pending) {
        auto it = found->find(hash);
        findings.emplace_back(hash, it == found->end() ? std::nullopt : std::optional<ModMeta>(it->second));
      }
      if (run.data_dir) {
        ModMetaDiskCache merged = merge_and_write(*run.data_dir, cache, findings, run.now);
        apply_findings(cache, findings, run.now);
        add_missing(cache, merged);
      } else {
        apply_findings(cache, findings, run.now);
      }
    }
  }

  // 8. Descriptions and icons, each project's icon loaded once per run.
  std::map<std::string, std::optional<RgbaImage>> icons;
  std::map<std::string, ResolvedModMeta> result;
  for (const auto& [key, hash] : pairs) {
    auto hit = cache.hits.find(hash);
    if (hit == cache.hits.end()) continue;
    const ModMeta& meta = hit->second;
    auto memo = icons.find(meta.project_id);
    if (memo == icons.end()) {
      std::optional<RgbaImage> icon = co_await load_icon(client, meta, run.data_dir);
      memo = icons.emplace(meta.project_id, std::move(icon)).first;
    }
    result.insert_or_assign(key, ResolvedModMeta{meta, memo->second});
  }
  co_return result;
}

Task<std::map<std::string, ResolvedModMeta>> resolve_mod_meta(std::vector<ModMetaRequest> requests) {
  ModMetaRun run{project_dirs(), unix_now()};
  auto result = co_await resolve_mod_meta_in(std::move(requests), std::move(run));
  co_return result;
}

}  // namespace kelvoran
