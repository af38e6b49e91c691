#include "core/preview_skin.hpp"

#include "core/image_decode.hpp"
#include "core/skin_head.hpp"
#include "platform/file_ops.hpp"
#include "util/utf8_lossy.hpp"

#include <utility>

namespace kelvoran {

namespace {

constexpr std::string_view READ_FAILED_TEXT = "Не удалось прочитать файл скина.";
constexpr std::string_view TOO_LARGE_TEXT = "Размер PNG должен быть не больше 256 КБ.";
constexpr std::string_view WRONG_PICTURE_TEXT = "Выберите PNG-скин размером 64 × 64 пикселя.";
constexpr std::string_view FACE_FAILED_TEXT = "Не удалось прочитать лицо скина.";

// Whole file, but never more than `cap` bytes; none when it cannot be opened
// or read (a folder cannot be opened as a file).
std::optional<std::vector<std::uint8_t>> read_at_most(const std::filesystem::path& path, std::size_t cap) {
  auto file = platform::SharedReadFile::open(path);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes(cap);
  std::size_t filled = 0;
  while (filled < cap) {
    auto n = file->read(bytes.data() + filled, cap - filled);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    filled += *n;
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::string skin_face_error_text() { return std::string(FACE_FAILED_TEXT); }

std::expected<PreviewSkin, std::string> load_preview_skin(ToolkitContext& ctx, const std::filesystem::path& path) {
  // One byte over the limit is enough to tell a file that is too long.
  auto bytes = read_at_most(path, PREVIEW_SKIN_MAX_BYTES + 1);
  if (!bytes) return std::unexpected(std::string(READ_FAILED_TEXT));
  if (bytes->size() > PREVIEW_SKIN_MAX_BYTES) return std::unexpected(std::string(TOO_LARGE_TEXT));

  // PNG only; the size limits refuse a larger header before any pixel is decoded.
  if (sniff_image_format(*bytes) != ImageFormat::Png) return std::unexpected(std::string(WRONG_PICTURE_TEXT));
  ImageLimits limits;
  limits.max_side = SKIN_SIZE;
  limits.max_pixels = std::uint64_t{SKIN_SIZE} * SKIN_SIZE;
  auto picture = decode_image(std::span<const std::uint8_t>(*bytes), limits);
  if (!picture || picture->width != SKIN_SIZE || picture->height != SKIN_SIZE)
    return std::unexpected(std::string(WRONG_PICTURE_TEXT));

  auto head = skin_head_from_image(*picture);
  if (!head) return std::unexpected(skin_face_error_text());

  SkinModel model = default_skin_model();
  model.set_image(std::move(*picture));

  PreviewSkin skin;
  skin.file_name = path_to_utf8_lossy(path.filename());
  skin.head_texture = ctx.load_texture(PREVIEW_SKIN_HEAD_TEXTURE, *head, TextureFilter::Nearest);
  skin.png = std::move(*bytes);
  skin.model = std::move(model);
  return skin;
}

}  // namespace kelvoran
