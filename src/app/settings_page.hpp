// The launcher settings page: a navigation column with six sections and a
// content column showing one of them (appearance, the pack-change animation,
// the global launch options, Java, the game-data folder, the game's folders).
// Every change is saved at once; a failed save or folder opening shows one red
// line under the section.
#pragma once

#include "app/design/color.hpp"
#include "app/fonts.hpp"
#include "app/launch_options.hpp"
#include "app/paint_callback.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvoran {
class LauncherApp;
namespace platform {
class FileDialog;
class ShellOpener;
}  // namespace platform
}  // namespace kelvoran

namespace kelvoran::ui {

inline constexpr std::size_t SETTINGS_SECTION_COUNT = 6;
inline constexpr std::string_view FOLDER_OPEN_FAILED = "Не удалось открыть папку: {}";

// Where everything of the page lies for a page rectangle and a section.
struct SettingsPageLayout {
  PaintRect navigation, content, separator, navigation_title;
  std::array<PaintRect, SETTINGS_SECTION_COUNT> entries;
  std::array<float, SETTINGS_SECTION_COUNT> label_left;
  PaintRect back, back_label;
  float content_left = 0, content_width = 0, content_top = 0;
  PaintRect title;
  std::optional<PaintRect> subtitle, rule;  // sections 2 to 5
  PaintRect scroll;
};
SettingsPageLayout settings_page_layout(PaintRect page, std::uint8_t section);

std::string_view settings_section_title(std::uint8_t section);
// The subtitle under the title, empty for the sections without one.
std::string settings_section_subtitle(const LauncherApp& app, std::uint8_t section);

// The folder the "Файлы игры" section works on: the selected pack's game
// folder when it exists, otherwise the game-data root.
std::filesystem::path game_files_folder(const LauncherApp& app);

// One card of the "Файлы игры" section.
struct FolderCard {
  std::string_view title;
  std::string description;
  std::filesystem::path path;
  bool enabled = true;
  bool create = false;  // the folder is made (with its parents) before it is opened
};
std::array<FolderCard, 4> game_files_cards(const LauncherApp& app);

// Saves the settings; the notice shows the failure or is cleared.
void save_settings_with_notice(LauncherApp& app);

// Opens a folder in the system file manager, creating it first when asked;
// the outcome goes to the settings notice.
void open_folder(LauncherApp& app, platform::ShellOpener& shell, const std::filesystem::path& path, bool create);
// The same without the notice: the Russian failure text, or nothing.
std::optional<std::string> open_folder_error(platform::ShellOpener& shell, const std::filesystem::path& path,
                                             bool create);

// Draws the page in its rectangle and applies the user's changes.
// `dialog`: the modal file and folder dialogs (none: their buttons do nothing).
void draw_settings_page(LauncherApp& app, platform::ShellOpener& shell, platform::FileDialog* dialog,
                        PaintRect page, Color32 accent);

}  // namespace kelvoran::ui
