// The pack properties window: one pack's own launch options ("Общие",
// "Java"), its folders on disk and its optional mods, in a window inside the
// main one (the toolkit opens no second native window). Its whole state is
// the record in LauncherApp::pack_properties_open.
#pragma once

#include "app/design/color.hpp"
#include "app/main_window.hpp"
#include "app/paint_callback.hpp"
#include "launcher/app_state.hpp"
#include "core/settings.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvoran {
class LauncherApp;
}  // namespace kelvoran

namespace kelvoran::ui {

inline constexpr std::string_view PACK_WINDOW_TITLE = "Настройки сборки";
inline constexpr std::string_view PACK_WINDOW_NATIVE_TITLE = "Настройки сборки · Kelvoran";
inline constexpr float PACK_WINDOW_WIDTH = 948.f, PACK_WINDOW_HEIGHT = 616.f;
inline constexpr float PACK_WINDOW_MIN_WIDTH = 780.f, PACK_WINDOW_MIN_HEIGHT = 480.f;
inline constexpr std::size_t PACK_TAB_COUNT = 4;

std::string_view pack_tab_label(PackPropertiesTab tab);
std::string_view pack_tab_header(PackPropertiesTab tab);

// What the pack card's settings button does for the selected pack: opens the
// window, brings it forward, or points it at another pack. `main_window` is
// the main window's rectangle when known (the new window opens centred on it).
void open_pack_properties(LauncherApp& app, std::optional<PaintRect> main_window);

// Where the parts of the window's content lie in the rectangle given to it.
struct PackPropertiesLayout {
  PaintRect side, edge, title_rule, title;
  std::array<PaintRect, PACK_TAB_COUNT> tabs;
  PaintRect header, header_rule, content;
};
PackPropertiesLayout pack_properties_layout(PaintRect r);

// The pack's override as the General and Java tabs see it: switched on or not,
// and the options the rows show (the pack's own while switched on, otherwise
// the global ones).
bool pack_override_enabled(const LauncherSettings& settings, std::string_view pack_id);
LaunchOptions pack_override_options(const LauncherSettings& settings, std::string_view pack_id, bool enabled);
// Records a toggle or an edit: the entry is made when missing (from the global
// values), takes the new switch, and takes the options only while switched on.
void store_pack_override(LauncherSettings& settings, const std::string& pack_id, bool enabled,
                         const LaunchOptions& options);

// One row of the Files tab. A pack id that is not one plain folder name gives
// no path, and nothing on disk is asked about.
struct PackFolderRow {
  std::string_view label;
  std::optional<std::filesystem::path> path;
  std::string text;
  bool present = false;  // an existing folder
};
std::array<PackFolderRow, 4> pack_folder_rows(const LauncherSettings& settings, std::string_view pack_id);

// The option row "Параметры этой сборки" with its "Переопределить" box; true
// when the box was toggled in this frame.
bool draw_pack_override_card(std::string_view subtitle, bool& enabled);

// The window's content in a rectangle: side column with the pack's title and
// the tabs, header, and the selected tab. Applies its own changes.
void draw_pack_properties(LauncherApp& app, FrameServices& services, PaintRect rect, PackPropertiesWindow& window, Color32 accent);

// The host, once per frame after the main window: shows the window while a
// record is open, and drops the record (asking for a repaint) once it closes
// by its close button or by Escape with none of its fields in use; it takes
// Escape before the pages and the news reader under it, focused or not.
void show_pack_properties_window(LauncherApp& app, FrameServices& services, Color32 accent, Color32 panel);
// The pack properties window has the keyboard.
bool pack_properties_focused();

// Where the window keeps to in the main window: between its title bar and its status line.
PaintRect pack_window_area(PaintRect main_window);
// The window's place and size whole inside `area`: its size cut to the area
// (kept at least the minimum size where the area has room), then its place
// moved in. An empty area (a minimized main window) changes nothing.
PaintRect keep_pack_window_inside(PaintRect wanted, PaintRect area);

}  // namespace kelvoran::ui
