// Pack icons and backgrounds. The UI thread decides which pictures a pack
// still lacks; reading, Base64 and decoding run on the blocking pool, and the
// decoded images come back through an inbox that the frame drains and
// uploads, so a long pack list never holds up a frame.
#pragma once

#include "core/events.hpp"
#include "core/rgba_image.hpp"
#include "core/runtime.hpp"
#include "core/toolkit.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

class LauncherApp;

inline constexpr std::string_view PACK_ICON_TEXTURE_PREFIX = "profile_icon_";
inline constexpr std::string_view PACK_BACKGROUND_TEXTURE_PREFIX = "profile_bg_";
inline constexpr std::string_view BACKGROUND_CACHE_FOLDER = "cache";
inline constexpr std::string_view BACKGROUND_CACHE_SUBFOLDER = "backgrounds";
// Final address components shorter than this name no real picture.
inline constexpr std::size_t MIN_BACKGROUND_NAME_BYTES = 10;

enum class PackImageKind { Icon, Background };

struct DecodedPackImage {
  PackImageKind kind = PackImageKind::Icon;
  std::string pack_name;
  std::optional<RgbaImage> image;  // none: nothing to show (the load is over all the same)
};

// Filled by pool jobs, drained by the UI thread.
class PackImageInbox {
 public:
  void push(DecodedPackImage item);
  std::vector<DecodedPackImage> take_all();
  // Run after every push, on the pushing thread (the window's wake-up).
  void set_wake(std::function<void()> wake);

 private:
  std::mutex mutex_;
  std::vector<DecodedPackImage> items_;
  std::function<void()> wake_;
};

// The loads in flight, so a second pass over the packs does not decode a
// picture twice while the first decode runs.
struct PackImageLoads {
  std::shared_ptr<PackImageInbox> inbox = std::make_shared<PackImageInbox>();
  std::set<std::string> icons_pending;
  std::set<std::string> backgrounds_pending;

  bool idle() const { return icons_pending.empty() && backgrounds_pending.empty(); }
};

// Starts the icon and background loads of every pack of `app.packs` that has
// no such texture and no load running. Never fails, never waits.
void load_offline_profiles(LauncherApp& app, ToolkitContext& ctx);

// Uploads what the loads have decoded: "profile_icon_"/"profile_bg_" + pack
// name, linear filtering, into pack_icons / pack_backgrounds (a texture that
// exists already is kept).
void upload_decoded_pack_images(LauncherApp& app, ToolkitContext& ctx);

// The background address a pack uses: its own when usable, else its
// information file's under `root`, else none.
std::optional<std::string> pack_background_address(const std::optional<std::string>& own,
                                                   const std::filesystem::path& root, std::string_view pack_name);

// The final component of an address read as a path ("/" and "\" separate).
std::string_view final_component(std::string_view address);

// Downloads a background with the site time-outs; a 2xx body that decodes is
// cached and sent as PackBackgroundLoaded. Every failure is silent.
Task<void> fetch_pack_background_task(std::string address, std::filesystem::path cache_file, std::string pack_name,
                                      EventSender tx);

}  // namespace kelvoran
