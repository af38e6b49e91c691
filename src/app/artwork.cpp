/*
 * Turns the nine pictures linked into the executable into textures. A static table pairs each byte
 * blob with its texture name, LauncherApp field, format, size and filter, and ArtworkDecode
 * decodes all nine on threads of their own. The start-up steps take each result in table order,
 * upload it, then release it. A failed decode ends the process, except for the background, which
 * is left unset.
 */
#include "app/artwork.hpp"

#include "core/runtime.hpp"
#include "util/unicode.hpp"

#include <algorithm>

extern const unsigned char kl_art_logo[];
extern const std::size_t kl_art_logo_size;
extern const unsigned char kl_art_guest_avatar[];
extern const std::size_t kl_art_guest_avatar_size;
extern const unsigned char kl_art_thornvale_logo[];
extern const std::size_t kl_art_thornvale_logo_size;
extern const unsigned char kl_art_thornvale_cover[];
extern const std::size_t kl_art_thornvale_cover_size;
extern const unsigned char kl_art_survival_cover[];
extern const std::size_t kl_art_survival_cover_size;
extern const unsigned char kl_art_creative_cover[];
extern const std::size_t kl_art_creative_cover_size;
extern const unsigned char kl_art_event_cover[];
extern const std::size_t kl_art_event_cover_size;
extern const unsigned char kl_art_news_cover[];
extern const std::size_t kl_art_news_cover_size;
extern const unsigned char kl_art_background[];
extern const std::size_t kl_art_background_size;

namespace kelvoran::ui {
namespace {

constexpr std::string_view BROKEN_ARTWORK = "bundled Figma artwork";
constexpr std::string_view BACKGROUND_TEXTURE = "bg_artwork";

std::span<const std::uint8_t> blob(const unsigned char* data, std::size_t size) { return {data, size}; }

// Built once on first call. The eight textured pictures come first and the background sits last at
// index 8; embedded_pictures, background_picture and the ArtworkDecode indices all rely on this
// order.
const std::array<EmbeddedPicture, 9>& all_pictures() {
  using L = LauncherApp;
  constexpr auto N = TextureFilter::Nearest, Li = TextureFilter::Linear;
  constexpr auto P = ImageFormat::Png, J = ImageFormat::Jpeg;
  static const std::array<EmbeddedPicture, 9> pictures = {{
      {"kelvoran-logo", &L::logo_texture, P, true, 432, 480, N, blob(kl_art_logo, kl_art_logo_size)},
      {"guest-avatar", &L::guest_avatar_texture, P, true, 32, 32, N,
       blob(kl_art_guest_avatar, kl_art_guest_avatar_size)},
      {"thornvale-logo", &L::thornvale_logo_texture, P, true, 913, 316, N,
       blob(kl_art_thornvale_logo, kl_art_thornvale_logo_size)},
      {"thornvale-cover", &L::thornvale_cover_texture, P, false, 1232, 864, Li,
       blob(kl_art_thornvale_cover, kl_art_thornvale_cover_size)},
      {"survival-cover", &L::survival_cover_texture, J, false, 1024, 1024, Li,
       blob(kl_art_survival_cover, kl_art_survival_cover_size)},
      {"creative-cover", &L::creative_cover_texture, J, false, 1024, 1024, Li,
       blob(kl_art_creative_cover, kl_art_creative_cover_size)},
      {"event-cover", &L::event_cover_texture, J, false, 1024, 1024, Li,
       blob(kl_art_event_cover, kl_art_event_cover_size)},
      {"kelvoran-news-cover", &L::news_cover_texture, J, false, 1584, 672, Li,
       blob(kl_art_news_cover, kl_art_news_cover_size)},
      {BACKGROUND_TEXTURE, nullptr, J, false, 1920, 1280, Li, blob(kl_art_background, kl_art_background_size)},
  }};
  return pictures;
}

[[noreturn]] void broken_artwork(const std::string& error) {
  panic(std::string(BROKEN_ARTWORK) + ": " + error);
}

// Panics with the decoder's message, prefixed by the artwork tag, when the result holds no image;
// otherwise uploads it under `name`.
Texture upload_or_panic(ToolkitContext& ctx, std::string_view name, const ArtworkDecode::Result& image,
                        TextureFilter filter) {
  if (!image) broken_artwork(image.error());
  return ctx.load_texture(name, *image, filter);
}

struct PackArtworkRule {
  std::string_view keyword;
  Texture LauncherApp::*field;
};

// Tried in order; the first keyword found in the lower-cased id wins.
constexpr PackArtworkRule PACK_ARTWORK_KEYWORDS[] = {
    {"qtv", &LauncherApp::thornvale_logo_texture},
    {"event", &LauncherApp::event_cover_texture},
    {"creative", &LauncherApp::creative_cover_texture},
    {"surv", &LauncherApp::survival_cover_texture},
    {"create", &LauncherApp::survival_cover_texture},
};

}  // namespace

std::span<const EmbeddedPicture> embedded_pictures() { return std::span(all_pictures()).first(8); }

const EmbeddedPicture& background_picture() { return all_pictures()[8]; }

Texture load_embedded_texture(ToolkitContext& ctx, std::string_view name, std::span<const std::uint8_t> bytes,
                              TextureFilter filter) {
  return upload_or_panic(ctx, name, decode_image(bytes), filter);
}

// Starts all nine decodes at once. Each task holds only a span into static data, so what it reads
// outlives it. share() lets picture() return a reference each time it is asked.
ArtworkDecode::ArtworkDecode() {
  for (std::size_t i = 0; i < futures_.size(); ++i) {
    std::span<const std::uint8_t> bytes = all_pictures()[i].bytes;
    futures_[i] = std::async(std::launch::async, [bytes] { return Result(decode_image(bytes)); }).share();
  }
}

// Waits on every decode not yet released, so no task is still running when the futures go away.
ArtworkDecode::~ArtworkDecode() {
  for (auto& f : futures_)
    if (f.valid()) f.wait();
}

// Blocks until decode `index` has finished; at() throws for an index past 8.
const ArtworkDecode::Result& ArtworkDecode::picture(std::size_t index) const { return futures_.at(index).get(); }

const ArtworkDecode::Result& ArtworkDecode::background() const { return futures_.back().get(); }

// Resetting the future after the wait drops its shared state, and with it the decoded pixels,
// which are not needed once uploaded.
void ArtworkDecode::release(std::size_t index) {
  futures_.at(index).wait();
  futures_.at(index) = {};
}

// A failed decode leaves background_texture as it was instead of panicking; index 8 is released
// either way.
void load_background_artwork(LauncherApp& app, ToolkitContext& ctx, ArtworkDecode& decoded) {
  const EmbeddedPicture& bg = background_picture();
  if (const auto& image = decoded.background()) app.background_texture = ctx.load_texture(bg.texture_name, *image, bg.filter);
  decoded.release(all_pictures().size() - 1);
}

// Index i of embedded_pictures() is also index i of the decoder, because both follow the same
// table. Each picture is stored through its member pointer and freed before the next one.
void load_artwork_textures(LauncherApp& app, ToolkitContext& ctx, ArtworkDecode& decoded) {
  auto pictures = embedded_pictures();
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const EmbeddedPicture& p = pictures[i];
    app.*p.field = upload_or_panic(ctx, p.texture_name, decoded.picture(i), p.filter);
    decoded.release(i);
  }
}

// Centres the logo on a transparent square whose side is the logo's larger side. For a 432 x 480
// logo: side = 480, ox = 24, oy = 0. A buffer shorter than width * height * 4 yields the square
// still empty. Rows are copied one at a time because the two row strides differ.
RgbaImage window_icon_from(const RgbaImage& logo) {
  const std::uint32_t side = std::max(logo.width, logo.height);
  RgbaImage icon{side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 4, 0)};
  if (logo.pixels.size() < std::size_t(logo.width) * logo.height * 4) return icon;
  const std::uint32_t ox = (side - logo.width) / 2, oy = (side - logo.height) / 2;
  for (std::uint32_t y = 0; y < logo.height; ++y)
    std::copy_n(&logo.pixels[std::size_t(y) * logo.width * 4], std::size_t(logo.width) * 4,
                &icon.pixels[(std::size_t(y + oy) * side + ox) * 4]);
  return icon;
}

// The first matching keyword wins. "Event-Creative" lowercases to "event-creative" and gets the
// event cover. "creative" is listed before "create", so ids containing "creative" never fall
// through to the survival cover.
Texture LauncherApp::*pack_artwork_field(std::string_view pack_id) {
  const std::string id = unicode_lower(pack_id);
  for (const PackArtworkRule& rule : PACK_ARTWORK_KEYWORDS)
    if (id.find(rule.keyword) != std::string::npos) return rule.field;
  return nullptr;
}

std::optional<Texture> pack_artwork(const LauncherApp& app, std::string_view pack_id) {
  auto field = pack_artwork_field(pack_id);
  if (!field) return std::nullopt;
  return app.*field;
}

}  // namespace kelvoran::ui
