// A skin taken from a local PNG file: the profile page's pick and the preview
// mode's file beside the settings. Stricter than skins from the site: a PNG of
// at most 256 KiB and exactly 64 x 64 texels, each failure with its own text.
#pragma once

#include "core/skin_model.hpp"
#include "core/toolkit.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {

inline constexpr std::uint64_t PREVIEW_SKIN_MAX_BYTES = 262'144;
inline constexpr std::string_view PREVIEW_SKIN_HEAD_TEXTURE = "preview-skin-head";

struct PreviewSkin {
  Texture head_texture;           // the head avatar, nearest filtering
  std::vector<std::uint8_t> png;  // the file's bytes as read
  std::string file_name;          // last path component, invalid characters replaced; may be empty
  SkinModel model;                // the file's picture with a new figure's view state
};

// "Не удалось прочитать лицо скина."
std::string skin_face_error_text();

// Reads and checks the file and registers its head as "preview-skin-head".
// A failure gives the Russian text for the page and registers nothing.
std::expected<PreviewSkin, std::string> load_preview_skin(ToolkitContext& ctx, const std::filesystem::path& path);

}  // namespace kelvoran
