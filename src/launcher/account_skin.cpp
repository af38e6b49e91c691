/*
 * Handles the signed-in account's skin: bytes decoded elsewhere are put on the figure and written
 * unchanged to a cache file, and at start-up that file is decoded into the figure and a head
 * texture. The cache path comes from the launcher data folder, and each entry point has an
 * overload that resolves it per call.
 */
#include "launcher/account_skin.hpp"

#include "core/image_decode.hpp"
#include "core/project_dirs.hpp"
#include "core/skin_head.hpp"
#include "core/skin_model.hpp"
#include "launcher/launcher_app.hpp"
#include "platform/replace_file.hpp"
#include "util/read_file.hpp"

#include <string_view>
#include <system_error>
#include <utility>

namespace kelvoran {

namespace {

// Written aside and moved over the old file, so a crash or a full disk never
// leaves a torn cache that would be shown at the next start.
void write_skin_cache(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // Errors are ignored here; if the folder cannot be made, the replace fails and that result is
  // discarded too.
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  // The bytes are viewed as text in place for the writer.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  (void)platform::replace_file(path, text, {.name = platform::TemporaryName::Fixed});
}

}  // namespace

std::optional<std::filesystem::path> skin_cache_path() {
  auto dir = project_dirs();
  if (!dir) return std::nullopt;
  return *dir / SKIN_CACHE_FILE;
}

// Without a decoded skin nothing changes, not even the cache file. The picture is moved into the
// model before the head is moved into pending_skin_head.
void apply_skin_bytes(LauncherApp& app, std::span<const std::uint8_t> bytes, std::optional<DecodedSkin> skin,
                      const std::optional<std::filesystem::path>& cache) {
  if (!skin) return;
  app.account_skin_view.model.set_image(std::move(skin->picture));
  if (cache) write_skin_cache(*cache, bytes);
  app.pending_skin_head = std::move(skin->head);
}

void apply_skin_bytes(LauncherApp& app, std::span<const std::uint8_t> bytes, std::optional<DecodedSkin> skin) {
  apply_skin_bytes(app, bytes, std::move(skin), skin_cache_path());
}

// Replaces the whole SkinView, so a drag in progress is cleared as well.
void reset_account_skin_view(LauncherApp& app) { app.account_skin_view = SkinView{default_skin_model()}; }

void load_cached_account_skin(LauncherApp& app, ToolkitContext& ctx, const std::optional<std::filesystem::path>& cache) {
  if (!cache) return;
  // Anything larger than the decoder takes is not a skin.
  auto text = read_file_capped(*cache, ImageLimits{}.max_input_bytes);
  if (!text) return;
  // Viewed in place as bytes for the decoder.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
  auto picture = decode_skin_image(bytes);
  if (!picture) return;
  auto head = skin_head_from_image(*picture);
  app.account_skin_view.model.set_image(std::move(*picture));
  // Nearest filtering keeps each skin pixel sharp when scaled. Without a head, the figure still
  // takes the picture and the texture is left as it was.
  if (head) app.skin_head_texture = ctx.load_texture(CACHED_SKIN_HEAD_TEXTURE, *head, TextureFilter::Nearest);
}

void load_cached_account_skin(LauncherApp& app, ToolkitContext& ctx) {
  load_cached_account_skin(app, ctx, skin_cache_path());
}

}  // namespace kelvoran
