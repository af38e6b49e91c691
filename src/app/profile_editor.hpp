// The profile editor page: the player's skin as a 3D figure to turn and zoom,
// a local PNG to try on it, the preview skin kept on this device in preview
// mode, and the skin refreshed from the web site for a real account.
#pragma once

#include "app/design/color.hpp"
#include "app/main_window.hpp"
#include "core/toolkit.hpp"

namespace kelvoran::ui {

// Forgets the PNG picked on the editor and not applied.
void drop_pending_skin(LauncherApp& app);

// Drops the picked PNG whenever the page shown changes to or from the editor,
// whatever changed it; call once per frame before the page is drawn.
void note_page_shown(LauncherApp& app);

// The head of the preview skin, none when there is no preview skin.
const Texture* preview_head_texture(const LauncherApp& app);

}  // namespace kelvoran::ui
