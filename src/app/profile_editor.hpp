// The profile editor page: the player's skin as a 3D figure to turn and zoom,
// a local PNG to try on it, the preview skin kept on this device in preview
// mode, and the skin refreshed from the web site for a real account.
#pragma once

#include "app/design/color.hpp"
#include "app/main_window.hpp"
#include "core/skin_model.hpp"
#include "core/toolkit.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace kelvoran::ui {

// Forgets the PNG picked on the editor and not applied.
void drop_pending_skin(LauncherApp& app);

// Drops the picked PNG whenever the page shown changes to or from the editor,
// whatever changed it; call once per frame before the page is drawn.
void note_page_shown(LauncherApp& app);

// The head of the preview skin, none when there is no preview skin.
const Texture* preview_head_texture(const LauncherApp& app);

// The figure the editor shows and turns: the picked PNG's, else in preview
// mode the preview skin's or the built-in one, else the account's.
SkinModel& shown_skin_model(LauncherApp& app);

// "{name}  /  Редактирование профиля".
std::string profile_breadcrumb(const LauncherApp& app);

// Writes the PNG's bytes to `target` through a temporary file beside it and a
// rename; the temporary file is gone afterwards whatever happened.
std::expected<void, std::string> save_preview_skin_file(const std::filesystem::path& target,
                                                        std::span<const std::uint8_t> png);

struct ProfilePageColours {
  Color32 surface, window, text, text_muted, accent_soft;
};

// Draws the page in the content rectangle with a column `column_width` wide;
// sets `back` when its back button was clicked. Turning and zooming the
// figure happen here; the buttons' actions are returned for after the page.
std::optional<ProfileAction> draw_profile_page(LauncherApp& app, Rect content, float column_width,
                                               const ProfilePageColours& colours, Color32 accent, bool& back);

}  // namespace kelvoran::ui
