/*
 * Loads pack icons and backgrounds away from the UI thread. load_offline_profiles posts one pool
 * job for each missing picture and marks it pending under the pack name. Each job pushes its
 * result into the shared inbox, an empty one included, and the inbox's wake hook runs after the
 * push. upload_decoded_pack_images drains the inbox on the UI thread, clears the pending marks and
 * turns the images into textures. A background that is not on disk starts a download task, whose
 * picture arrives later as an app event rather than through the inbox.
 */
#include "launcher/pack_images.hpp"

#include "core/image_decode.hpp"
#include "core/project_dirs.hpp"
#include "launcher/image_cache.hpp"
#include "launcher/launcher_app.hpp"
#include "net/api_client.hpp"
#include "launcher/offline_packs.hpp"
#include "platform/folders.hpp"
#include "util/base64.hpp"
#include "util/unicode.hpp"
#include "util/utf8_lossy.hpp"

#include <asio/post.hpp>

#include <system_error>

namespace kelvoran {

namespace {

bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::optional<RgbaImage> decode_file_if_present(const std::filesystem::path& path) {
  if (!is_file(path)) return std::nullopt;
  auto image = decode_image_file(path, PICTURE_LIMITS);
  if (!image) return std::nullopt;
  return std::move(*image);
}

// The pack record's icon text is used as it is given. A missing one is taken from the information
// file only when usable_icon accepts it. Unicode white space is trimmed before Base64 decoding,
// and any failed step gives none.
std::optional<RgbaImage> load_icon(const std::string& pack_name, const std::optional<std::string>& own,
                                   const std::filesystem::path& root) {
  std::optional<std::string> text = own;
  if (!text) {
    // Only a pack record without the field falls back to the information file;
    // a blank field means "no icon".
    auto info = read_pack_info(root, pack_name);
    if (info && info->icon_base64 && usable_icon(*info->icon_base64)) text = std::move(info->icon_base64);
  }
  if (!text) return std::nullopt;
  std::string_view trimmed = trim_unicode_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  auto bytes = decode_base64(trimmed);
  if (!bytes) return std::nullopt;
  auto image = decode_image(std::span<const std::uint8_t>(*bytes), PICTURE_LIMITS);
  if (!image) return std::nullopt;
  return std::move(*image);
}

// The picture on disk, or none after starting its download (or when there is none to get).
std::optional<RgbaImage> load_background(const std::string& pack_name, const std::optional<std::string>& own,
                                         const std::filesystem::path& root, const EventSender& tx) {
  // The address's final component names the picture. Example: an address ending in "/bg.png" has a
  // 6-byte name, below the minimum of 10, so nothing is loaded or downloaded.
  auto address = pack_background_address(own, root, pack_name);
  if (!address) return std::nullopt;
  const std::string_view name = final_component(*address);
  if (name.size() < MIN_BACKGROUND_NAME_BYTES) return std::nullopt;
  const bool plain_name = is_plain_folder_name(name);

  // A picture of that name put in the temporary folder wins (a way to try a
  // new background without publishing it).
  if (plain_name) {
    if (auto image = decode_file_if_present(platform::temp_dir() / path_from_utf8(name))) return image;
  }
  const auto cache_dir = root / BACKGROUND_CACHE_FOLDER / BACKGROUND_CACHE_SUBFOLDER;
  // The name comes from the whole address through image_cache_name, and the download writes to
  // this same path.
  const auto cache_file = cache_dir / image_cache_name(*address);
  if (auto image = decode_file_if_present(cache_file)) return image;
  // The older launcher named its cache files by the address's last component; read them, never write them.
  if (plain_name) {
    if (auto image = decode_file_if_present(cache_dir / path_from_utf8(name))) return image;
  }
  // The task runs detached. This job still pushes none, so the pending mark clears, and the
  // picture arrives later as PackBackgroundLoaded.
  spawn(fetch_pack_background_task(*address, cache_file, pack_name, tx));
  return std::nullopt;
}

}  // namespace

// The wake callback is copied under the lock and called after the lock is released, so a wake that
// drains the inbox does not block on this mutex.
void PackImageInbox::push(DecodedPackImage item) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    wake = wake_;
  }
  if (wake) wake();
}

std::vector<DecodedPackImage> PackImageInbox::take_all() {
  std::lock_guard lock(mutex_);
  // Swaps in an empty vector, so each item is handed out exactly once.
  return std::exchange(items_, {});
}

void PackImageInbox::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

std::string_view final_component(std::string_view address) {
  // Keeps only the text after the last "/" or "\", and returns an address with neither as a whole.
  // Example: "a/b\c.png" gives "c.png".
  if (auto sep = address.find_last_of("/\\"); sep != std::string_view::npos) address.remove_prefix(sep + 1);
  return address;
}

std::optional<std::string> pack_background_address(const std::optional<std::string>& own,
                                                   const std::filesystem::path& root, std::string_view pack_name) {
  // The pack's own address is returned untrimmed, while the information file's is trimmed of
  // Unicode white space.
  if (own && usable_background(*own)) return *own;
  auto info = read_pack_info(root, pack_name);
  if (info && info->background && usable_background(*info->background))
    return std::string(trim_unicode_white_space(*info->background));
  return std::nullopt;
}

void load_offline_profiles(LauncherApp& app, ToolkitContext&) {
  const std::filesystem::path root = app.settings.game_data_root();
  PackImageLoads& loads = app.pack_image_loads;
  for (const ProfileItemDto& pack : app.packs) {
    // insert(...).second is false while a load is pending, so a pack has at most one icon load in
    // flight.
    if (!app.pack_icons.contains(pack.name) && loads.icons_pending.insert(pack.name).second) {
      // The job captures by value the name, icon text and root plus the shared inbox pointer, so
      // it reads nothing from app on the pool thread.
      auto job = [inbox = loads.inbox, name = pack.name, own = pack.icon_base64, root] {
        auto image = load_icon(name, own, root);
        inbox->push({PackImageKind::Icon, name, std::move(image)});
      };
      asio::post(blocking_pool(), std::move(job));
    }
    if (!app.pack_backgrounds.contains(pack.name) && loads.backgrounds_pending.insert(pack.name).second) {
      auto job = [inbox = loads.inbox, name = pack.name, own = pack.background, root, tx = app.event_tx] {
        auto image = load_background(name, own, root, tx);
        inbox->push({PackImageKind::Background, name, std::move(image)});
      };
      asio::post(blocking_pool(), std::move(job));
    }
  }
}

void upload_decoded_pack_images(LauncherApp& app, ToolkitContext& ctx) {
  PackImageLoads& loads = app.pack_image_loads;
  for (DecodedPackImage& item : loads.inbox->take_all()) {
    const bool icon = item.kind == PackImageKind::Icon;
    (icon ? loads.icons_pending : loads.backgrounds_pending).erase(item.pack_name);
    if (!item.image) continue;
    auto& textures = icon ? app.pack_icons : app.pack_backgrounds;
    // A texture already present is kept, and the decoded image is dropped.
    if (textures.contains(item.pack_name)) continue;
    const std::string_view prefix = icon ? PACK_ICON_TEXTURE_PREFIX : PACK_BACKGROUND_TEXTURE_PREFIX;
    textures.emplace(item.pack_name,
                     ctx.load_texture(std::string(prefix) + item.pack_name, *item.image, TextureFilter::Linear));
  }
}

Task<void> fetch_pack_background_task(std::string address, std::filesystem::path cache_file, std::string pack_name,
                                      EventSender tx) {
  // fetch_image gets the cache file path. An empty result ends the task without sending anything.
  const HttpClient client = site_http_client();
  std::optional<RgbaImage> image = co_await fetch_image(std::move(address), client, std::move(cache_file));
  if (!image) co_return;
  AppEvent loaded{event::PackBackgroundLoaded{std::move(pack_name), std::move(*image)}};
  co_await tx.send(std::move(loaded));
}

}  // namespace kelvoran
