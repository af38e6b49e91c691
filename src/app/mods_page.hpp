// The mods page: the optional mods of one pack in a table with switches,
// icons, a search field and a toolbar. Drawn by the main shell on the Mods
// page and by the pack properties window's Mods tab; its only lasting state is
// the pack's PackState. The geometry and texts are pure functions, tested
// without a window.
#pragma once

#include "app/design/color.hpp"
#include "app/main_window.hpp"
#include "launcher/optional_mods.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran {
struct PackState;
}

namespace kelvoran::ui {

inline constexpr float MODS_ROW_HEIGHT = 49.f;
inline constexpr float MODS_WIDE_TOOLBAR_MIN_WIDTH = 760.f;  // search field beside the buttons
inline constexpr float MODS_WIDE_COLUMNS_MIN_WIDTH = 700.f;

inline constexpr std::string_view MODS_OPEN_FOLDER = "Открыть папку mods";
inline constexpr std::string_view MODS_REFRESH = "Обновить";
inline constexpr std::string_view MODS_ENABLE_ALL = "Включить все";
inline constexpr std::string_view MODS_DISABLE_ALL = "Отключить все";
inline constexpr std::string_view MODS_SEARCH_HINT = "Поиск по названию или категории…";

// Where everything of the page lies for a page rectangle.
struct ModsPageLayout {
  std::array<Rect, 4> buttons;  // open folder, refresh, enable all, disable all
  Rect search;
  float table_top = 0, table_bottom = 0;
  Rect header_switch, header_name, header_category, header_size;  // the header band's cells
  float switch_left = 0, switch_right = 0;
  float icon_left = 0;          // the 35 x 35 icon square starts here
  float text_left = 0, text_right = 0;
  float category_left = 0, category_right = 0;
  float size_left = 0, size_right = 0;
  Rect empty_message;
  Rect rows;  // the scroll area of the rows
  Rect footer;
};
ModsPageLayout mods_page_layout(Rect page);

// Indices of the entries that match the search text, in list order.
std::vector<std::size_t> filter_optional_mods(const std::vector<OptionalMod>& mods, std::string_view search);

// The size cell of a row.
std::string mod_size_text(const std::optional<std::uint64_t>& size, bool downloading);

// The letter shown for a mod without an icon.
std::string mod_icon_letter(std::string_view name);

// The footer line.
std::string mods_footer_text(std::size_t shown, std::size_t total, std::size_t enabled,
                             const std::optional<std::string>& status);

// The message over an empty table.
std::string_view mods_empty_text(std::size_t total);

// Draws the page into `page` for the pack's state and applies what was
// clicked: toolbar actions at once, a switched row after the table. Starts
// and collects the jar-icon load of the list.
void show_mods_page(FrameServices& services, Rect page, Color32 accent, PackState& state);

}  // namespace kelvoran::ui
