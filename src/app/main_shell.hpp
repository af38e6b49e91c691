// The frame around the library-side pages: the top bar with the navigation,
// the download-mirror picker and the account card's place; the sidebar with
// the pack list, the community link and the version label; the content area.
#pragma once

#include "app/design/color.hpp"
#include "app/main_window.hpp"

#include <string>
#include <string_view>

namespace kelvoran::ui {

inline constexpr std::string_view NETWORK_WORD_PREFIX = "Kelvoran ";
inline constexpr std::string_view NO_PACKS_TEXT = "Сборок пока нет";
inline constexpr std::string_view VERSION_LABEL = "Лаунчер 2026.12.3";
inline constexpr std::string_view MIRROR_NAMES[2] = {"Russia (RU)", "Europe (EU)"};

struct ShellRects {
  Rect top_bar, sidebar, content, status;
};

// A pack row's title: the display name without a leading "Kelvoran ", upper case.
std::string pack_row_title(std::string_view display_name);
// The letter of a pack without an icon: the first character, "·" for an empty name.
std::string pack_row_letter(std::string_view display_name);

// Draws the shell and the current page; changes the page, the mirror flag and
// the selection through the collected actions.
void draw_main_shell(LauncherApp& app, FrameServices& services, const ShellRects& rects, Color32 accent,
                     bool news_reader_open);

}  // namespace kelvoran::ui
