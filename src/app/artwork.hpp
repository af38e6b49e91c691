// The artwork carried inside the executable (drawn at build time by
// tools/artwork_gen.cpp): the eight pictures that become textures at start-up,
// the window background, and the pick of a pack's artwork by its id.
#pragma once

#include "core/image_decode.hpp"
#include "core/rgba_image.hpp"
#include "core/toolkit.hpp"
#include "launcher/launcher_app.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvoran::ui {

struct EmbeddedPicture {
  std::string_view texture_name;
  Texture LauncherApp::*field = nullptr;  // none for the background
  ImageFormat format = ImageFormat::Png;
  bool alpha = false;  // PNG with an alpha channel (else RGB, or JPEG)
  std::uint32_t width = 0, height = 0;
  TextureFilter filter = TextureFilter::Linear;
  std::span<const std::uint8_t> bytes;
};

// The eight pictures in the order start-up loads them.
std::span<const EmbeddedPicture> embedded_pictures();
// The window background, "bg_artwork"; the one picture whose failure is tolerated.
const EmbeddedPicture& background_picture();

// Decodes and uploads one embedded picture. A picture that does not decode is
// a broken build: the process ends through the panic path.
Texture load_embedded_texture(ToolkitContext& ctx, std::string_view name, std::span<const std::uint8_t> bytes,
                              TextureFilter filter);

// Decodes every embedded picture on threads of its own as soon as it is made,
// so the decoding overlaps the window's creation; the start-up steps then only
// upload. Index: the order of embedded_pictures(), the background last.
class ArtworkDecode {
 public:
  using Result = std::expected<RgbaImage, std::string>;
  ArtworkDecode();
  ~ArtworkDecode();
  ArtworkDecode(const ArtworkDecode&) = delete;
  ArtworkDecode& operator=(const ArtworkDecode&) = delete;

  const Result& picture(std::size_t index) const;  // waits for it
  const Result& background() const;
  // Drops a picture that has been uploaded.
  void release(std::size_t index);

 private:
  std::array<std::shared_future<Result>, 9> futures_;
};

// Start-up step "background artwork": "bg_artwork" into background_texture
// (left none when it does not decode).
void load_background_artwork(LauncherApp& app, ToolkitContext& ctx, ArtworkDecode& decoded);
// Start-up step "artwork": the eight textures into their fields, each once.
void load_artwork_textures(LauncherApp& app, ToolkitContext& ctx, ArtworkDecode& decoded);

// The window icon: the logo centred on a transparent square.
RgbaImage window_icon_from(const RgbaImage& logo);

// The field of the artwork a pack without a picture of its own shows, from
// keywords in its id (lower-cased first); null when none matches.
Texture LauncherApp::*pack_artwork_field(std::string_view pack_id);
std::optional<Texture> pack_artwork(const LauncherApp& app, std::string_view pack_id);

}  // namespace kelvoran::ui
