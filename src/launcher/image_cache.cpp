/*
 * Fetches pictures over HTTP, decodes them within PICTURE_LIMITS on a blocking worker, and stores
 * the raw bytes in a cache file whose name is the SHA-1 of the address plus the address's
 * extension. A store first sweeps leftover temporary files from its folder once per run, then
 * replaces the target with flushed data. Loading decodes a cached file under the same limits.
 */
#include "launcher/image_cache.hpp"

#include "core/image_decode.hpp"
#include "game/sha1.hpp"
#include "platform/replace_file.hpp"

#include <atomic>
#include <cctype>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

namespace kelvoran {

namespace {

constexpr std::size_t MAX_EXTENSION_CHARS = 5;

// Example: "/img/Pic.PNG?v=2" gives ".png". An extension longer than five characters, an empty one
// or one with a non-alphanumeric character gives no extension.
std::string extension_of(std::string_view address) {
  if (auto cut = address.find_first_of("?#"); cut != std::string_view::npos) address = address.substr(0, cut);
  if (auto slash = address.find_last_of("/\\"); slash != std::string_view::npos) address.remove_prefix(slash + 1);
  auto dot = address.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string_view ext = address.substr(dot + 1);
  if (ext.empty() || ext.size() > MAX_EXTENSION_CHARS) return {};
  std::string out = ".";
  for (char c : ext) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return {};
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

// Each cache folder is swept of a killed writer's leftovers once per run, before its first store.
void sweep_once(const std::filesystem::path& folder) {
  // Shared by all threads; the mutex guards only the set, and the sweep itself runs outside the
  // lock.
  static std::mutex mutex;
  static std::set<std::filesystem::path> swept;
  {
    std::lock_guard lock(mutex);
    // A failed insert means this folder was already claimed for sweeping.
    if (!swept.insert(folder).second) return;
  }
  platform::remove_stale_replace_temporaries(folder);
}

}  // namespace

// The same address always maps to the same file name.
std::string image_cache_name(std::string_view address) {
  Sha1 sha;
  sha.update(address);
  return sha.finalize_hex() + extension_of(address);
}

std::optional<RgbaImage> load_cached_image(const std::filesystem::path& file) {
  auto image = decode_image_file(file, PICTURE_LIMITS);
  if (!image) return std::nullopt;
  return std::move(*image);
}

// Returns whether the replace succeeded; a failure to create the folder shows up only as a failed
// replace. The built-in sweep is off because sweep_once has already done it.
bool store_cache_file(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  sweep_once(file.parent_path());
  // Flushed before the rename: after a power loss the name holds the old picture or the whole new one.
  return platform::replace_file(file, bytes, {.flush = platform::ReplaceFlush::Data, .sweep = false}).has_value();
}

Task<std::optional<RgbaImage>> fetch_image(std::string address, HttpClient client,
                                           std::optional<std::filesystem::path> cache_file) {
  HttpRequest request;
  request.url = std::move(address);
  // Caps the body at what the decoder accepts.
  request.max_body_bytes = PICTURE_LIMITS.max_input_bytes;
  HttpResult result = co_await client.send(std::move(request));
  // A failed request, a non-success status, a body error or an empty body gives nothing, with no
  // decode.
  if (!result || !result->is_success() || result->body_error || result->body.empty()) co_return std::nullopt;
  auto decode_and_store = [body = std::move(result->body), file = std::move(cache_file)]() -> std::optional<RgbaImage> {
    auto image = decode_image(body, PICTURE_LIMITS);
    if (!image) return std::nullopt;
    // The bytes are cached only after they decode, so an undecodable body is never stored; a
    // failed store still returns the image.
    if (file) (void)store_cache_file(*file, body);
    return std::move(*image);
  };
  std::optional<RgbaImage> image = co_await run_blocking(std::move(decode_and_store));
  co_return image;
}

}  // namespace kelvoran
