// The signed-in account's skin: received skins applied to the figure, the
// head waiting for upload and the skin cache; the start-up steps that build
// the figure from the built-in skin and then from the cached one.
#pragma once

#include "core/skin_head.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace kelvoran {

class LauncherApp;
class ToolkitContext;

inline constexpr std::string_view SKIN_CACHE_FILE = "skin_cache.png";
inline constexpr std::string_view CACHED_SKIN_HEAD_TEXTURE = "skin_head_cached";

// "skin_cache.png" in the launcher data folder; none when that folder is unknown.
std::optional<std::filesystem::path> skin_cache_path();

// Received skin bytes with the picture and head their sender decoded: when
// there is a head, the account's figure takes the picture (its view state
// stays), the bytes go unchanged into the skin cache and the head waits in
// pending_skin_head for the next frame. Bytes that made no head change
// nothing. Decodes nothing (it runs on the UI thread). A failed cache write is
// ignored.
void apply_skin_bytes(LauncherApp& app, std::span<const std::uint8_t> bytes, std::optional<DecodedSkin> skin,
                      const std::optional<std::filesystem::path>& cache);
void apply_skin_bytes(LauncherApp& app, std::span<const std::uint8_t> bytes, std::optional<DecodedSkin> skin);

// Start-up: the account's figure from the built-in skin with a new view state.
void reset_account_skin_view(LauncherApp& app);

// Start-up: a readable skin cache into the figure and, when it makes a head,
// the texture "skin_head_cached". A missing or broken file changes nothing.
void load_cached_account_skin(LauncherApp& app, ToolkitContext& ctx, const std::optional<std::filesystem::path>& cache);
void load_cached_account_skin(LauncherApp& app, ToolkitContext& ctx);

}  // namespace kelvoran
