/*
 * Draws the settings page and turns the user's clicks into changes to the settings, saves and
 * folder openings. draw_settings_page builds a SettingsPageLayout for the page rectangle and the
 * current section. It paints the navigation column and the title, then draws one section inside a
 * scrolling child window. The widgets only record what they want in a PageActions, and
 * apply_actions carries that out after drawing, so app state does not change while the frame is
 * half drawn. Saves and folder openings report through app.settings_notice, which is shown under
 * the section and cleared by a later success or a section switch.
 */
#include "app/settings_page.hpp"

#include "app/design/interaction.hpp"
#include "app/design/theme.hpp"
#include "app/design/theme_editor.hpp"
#include "app/design/ui_memory.hpp"
#include "app/design/widgets.hpp"
#include "app/fonts.hpp"
#include "core/project_dirs.hpp"
#include "core/settings.hpp"
#include "launcher/launcher_app.hpp"
#include "platform/error_text.hpp"
#include "platform/file_dialog.hpp"
#include "platform/shell_open.hpp"
#include "util/utf8_lossy.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace kelvoran::ui {
namespace {

constexpr std::string_view NAVIGATION_TITLE = "Настройки";
constexpr std::array<std::string_view, SETTINGS_SECTION_COUNT> SECTION_TITLES{
    "Настройки лаунчера", "Анимации", "Запуск игры", "Java", "Хранилище", "Файлы игры"};
constexpr std::string_view ALL_PACKS_SUBTITLE = "Применяется ко всем сборкам";
constexpr std::string_view LAUNCHER_FILES_SUBTITLE = "Файлы лаунчера";
constexpr std::string_view BACK_LABEL = "К библиотеке";
constexpr std::string_view ANIMATION_TITLE = "Пиксельная смена сборок";
constexpr std::string_view ANIMATION_DESCRIPTION = "Волна слева направо при выборе другой сборки";
constexpr std::string_view ANIMATION_CHECK = "Показывать";
constexpr std::string_view STORAGE_TITLE = "Папка установки";
constexpr std::string_view OPEN_BUTTON = "Открыть";
constexpr std::string_view CHANGE_BUTTON = "Изменить";
constexpr std::string_view RESET_BUTTON = "Сбросить";
constexpr std::string_view OPEN_FOLDER_BUTTON = "Открыть папку";
constexpr std::string_view GAME_FOLDER_TITLE = "Рабочая папка игры";
constexpr std::string_view LOGS_TITLE = "Журналы игры";
constexpr std::string_view SCREENSHOTS_TITLE = "Скриншоты";
constexpr std::string_view CRASHES_TITLE = "Отчёты о сбоях";
constexpr std::string_view LOGS_FOLDER = "logs";
constexpr std::string_view SCREENSHOTS_FOLDER = "screenshots";
constexpr std::string_view CRASHES_FOLDER = "crash-reports";

constexpr Color32 NOTICE_COLOUR = Color32::hex(0xff0000);

// Uses the error_code overload, so a missing or unreadable path answers false instead of throwing.
bool is_folder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

// What the page's widgets asked for, applied once the page is drawn.
struct PageActions {
  // The section clicked in the navigation column; applying it also clears the notice.
  std::optional<std::uint8_t> section;
  bool back = false;
  bool save = false;
  std::optional<std::pair<std::filesystem::path, bool>> open;  // path, create
  bool change_folder = false;
  bool reset_folder = false;
};

// Paints the column title, one hotspot per section and the back button, all from the layout, and
// only records clicks in `actions`.
void draw_navigation(const LauncherApp& app, const SettingsPageLayout& l, Color32 accent, PageActions& actions) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  paint_text_in_rect(dl, l.navigation_title.min, l.navigation_title.max, NAVIGATION_TITLE, GameFont::Ten, 23.f,
                     p.text);
  for (std::size_t i = 0; i < SETTINGS_SECTION_COUNT; ++i) {
    const PaintRect& e = l.entries[i];
    const bool current = app.settings_section == i;
    Response r = interact_hotspot(e.min, e.max, "settings-section", static_cast<int>(i), SECTION_TITLES[i]);
    const float t = animate_bool(r.id, r.hovered, HOVER_FADE_SECONDS);
    // With t at 0 the fill is plain surface, or accent_soft for the current section; with t at 1
    // it is 65% of the way to p.widget.
    dl->AddRectFilled(e.min, e.max, to_imgui(mix_linear(current ? p.accent_soft : p.surface, p.widget, 0.65f * t)));
    if (current) dl->AddRectFilled(e.min, ImVec2(e.min.x + 3.f, e.max.y), to_imgui(accent));
    paint_text_in_rect(dl, ImVec2(l.label_left[i], e.min.y), ImVec2(e.max.x - 14.f, e.max.y), SECTION_TITLES[i],
                       GameFont::Seven, 15.f, current ? accent : p.text);
    if (r.has_focus)
      dl->AddRect(ImVec2(e.min.x + 1.f, e.min.y + 1.f), ImVec2(e.max.x - 1.f, e.max.y - 1.f), to_imgui(accent));
    // Clicking the section already shown still records it, so the notice is cleared.
    if (r.clicked) actions.section = static_cast<std::uint8_t>(i);
  }

  Response r = interact_hotspot(l.back.min, l.back.max, "settings-back", BACK_LABEL, true);
  const float t = animate_bool(r.id, r.hovered, HOVER_FADE_SECONDS);
  const Color32 c = mix_linear(p.text_muted, p.text, t);
  const float left = l.navigation.min.x, bottom = l.navigation.max.y;
  // Makes a left-pointing chevron 3 px wide and 8 px tall, from bottom-46 to bottom-38, inside the
  // back hotspot, which spans bottom-60 to bottom-24.
  const ImVec2 chevron[3] = {ImVec2(left + 30.f, bottom - 46.f), ImVec2(left + 27.f, bottom - 42.f),
                             ImVec2(left + 30.f, bottom - 38.f)};
  dl->AddPolyline(chevron, 3, to_imgui(c), 0, 1.5f);
  paint_text_in_rect(dl, l.back_label.min, l.back_label.max, BACK_LABEL, GameFont::Seven, 14.f, c);
  if (r.has_focus)
    dl->AddRect(ImVec2(l.back.min.x + 1.f, l.back.min.y + 1.f), ImVec2(l.back.max.x - 1.f, l.back.max.y - 1.f),
                to_imgui(accent));
  if (r.clicked) actions.back = true;
}

// The checkbox writes straight into app.settings.pack_transition; only the save waits for
// apply_actions.
void draw_animation_section(LauncherApp& app, PageActions& actions) {
  OptionRow card(ANIMATION_TITLE, ANIMATION_DESCRIPTION, "animation-card");
  FontScope font(GameFont::Seven, 15.f);
  card.place(ImGui::GetFrameHeight());
  std::string label(ANIMATION_CHECK);
  if (ImGui::Checkbox(label.c_str(), &app.settings.pack_transition)) actions.save = true;
  // Reads the item queries right after the checkbox, because ImGui answers them for the last item
  // submitted.
  ui_memory().log_widget({ImGui::GetItemID(), WidgetKind::Checkbox, label, ImGui::GetItemRectMin(),
                          ImGui::GetItemRectMax(), region_enabled(), ImGui::IsItemFocused()});
}

// The description shows the game-data root in effect. Reset is enabled only while a custom folder
// is set, and Open passes create=false, so the root is not made before opening.
void draw_storage_section(const LauncherApp& app, Color32 accent, PageActions& actions) {
  const std::filesystem::path root = game_data_root(app.settings);
  OptionRow card(STORAGE_TITLE, path_to_utf8_lossy(root), "storage-card");
  const float h = 32.f;
  card.place(h);
  if (themed_minecraft_button(OPEN_BUTTON, true, accent)) actions.open = {root, false};
  card.place(h);
  if (themed_minecraft_button(CHANGE_BUTTON, true, accent)) actions.change_folder = true;
  card.place(h);
  if (themed_minecraft_button(RESET_BUTTON, app.settings.custom_game_dir.has_value(), accent))
    actions.reset_folder = true;
}

// One card per entry of game_files_cards, with the card title also used as its id.
void draw_files_section(const LauncherApp& app, Color32 accent, PageActions& actions) {
  for (const FolderCard& c : game_files_cards(app)) {
    OptionRow card(c.title, c.description, c.title);
    card.place(32.f);
    if (themed_minecraft_button(OPEN_FOLDER_BUTTON, c.enabled, accent)) actions.open = {c.path, c.create};
  }
}

// The order matters. The save of widget edits runs first, then the folder opening, then the folder
// change or reset, each of which saves again and rewrites the notice. A section switch runs last
// and clears whatever notice came before. With no dialog, the change button does nothing.
void apply_actions(LauncherApp& app, platform::ShellOpener& shell, platform::FileDialog* dialog, PageActions& a) {
  if (a.save) save_settings_with_notice(app);
  if (a.open) open_folder(app, shell, a.open->first, a.open->second);
  if (a.change_folder && dialog) {
    // Cancelled, or no picker on this system: nothing changes.
    platform::DialogAnswer chosen = dialog->pick_folder(platform::PickFolderRequest{});
    // Both levels of the answer must hold a value before the picked path is read through the
    // double dereference and stored as UTF-8.
    if (chosen && *chosen) {
      app.settings.custom_game_dir = path_to_utf8_lossy(**chosen);
      save_settings_with_notice(app);
    }
  }
  if (a.reset_folder) {
    app.settings.custom_game_dir.reset();
    save_settings_with_notice(app);
  }
  if (a.section) {
    app.settings_section = *a.section;
    app.settings_notice.reset();
  }
  if (a.back) app.page = Page::Library;
}

}  // namespace

// Uses fixed pixel geometry. The navigation column is 228 px wide with a 1-px separator at its
// right edge. Entries are 42 px tall and placed every 47 px from top+76. Content starts 260 px in
// and keeps 32 px at the right, capped at 1110 px. For example, a page 1280 px wide gives min(988,
// 1110) = 988.
SettingsPageLayout settings_page_layout(PaintRect page, std::uint8_t section) {
  const float left = page.min.x, top = page.min.y, right = page.max.x, bottom = page.max.y;
  SettingsPageLayout l;
  l.navigation = {ImVec2(left, top), ImVec2(left + 228.f, bottom)};
  l.content = {ImVec2(left + 228.f, top), ImVec2(right, bottom)};
  l.separator = {ImVec2(left + 227.f, top), ImVec2(left + 228.f, bottom)};
  l.navigation_title = {ImVec2(left + 22.f, top + 21.f), ImVec2(left + 210.f, top + 59.f)};
  for (std::size_t i = 0; i < SETTINGS_SECTION_COUNT; ++i) {
    // For example, entry 2 starts at top + 76 + 94 = top + 170.
    const float y = top + 76.f + 47.f * static_cast<float>(i);
    l.entries[i] = {ImVec2(left + 12.f, y), ImVec2(left + 216.f, y + 42.f)};
    // Section 1's label starts 27 px into its entry instead of 14.
    l.label_left[i] = left + 12.f + (i == 1 ? 27.f : 14.f);
  }
  l.back = {ImVec2(left + 14.f, bottom - 60.f), ImVec2(left + 214.f, bottom - 24.f)};
  l.back_label = {ImVec2(left + 42.f, bottom - 60.f), ImVec2(left + 214.f, bottom - 24.f)};
  l.content_left = left + 260.f;
  l.content_width = std::min(right - left - 292.f, 1110.f);
  l.content_top = top + 19.f;
  const float cl = l.content_left, cw = l.content_width, ct = l.content_top;
  l.title = {ImVec2(cl, ct), ImVec2(cl + cw, ct + 47.f)};
  // Sections 2 and up get a subtitle and a rule, which moves the scroll area's top from ct+68 to
  // ct+99.
  const bool with_subtitle = section >= 2;
  if (with_subtitle) {
    l.subtitle = PaintRect{ImVec2(cl, ct + 51.f), ImVec2(cl + cw, ct + 73.f)};
    l.rule = PaintRect{ImVec2(cl, ct + 84.f), ImVec2(cl + cw, ct + 85.f)};
  }
  l.scroll = {ImVec2(cl, ct + (with_subtitle ? 99.f : 68.f)), ImVec2(cl + cw, bottom - 19.f)};
  return l;
}

std::string_view settings_section_title(std::uint8_t section) {
  // An out-of-range section gives an empty title instead of indexing past SECTION_TITLES.
  return section < SETTINGS_SECTION_COUNT ? SECTION_TITLES[section] : std::string_view{};
}

std::string settings_section_subtitle(const LauncherApp& app, std::uint8_t section) {
  // Sections 2 to 4 share one fixed subtitle. Section 5 names the selected pack when the index is
  // valid, else the launcher-files text. Every other value gets an empty string.
  if (section >= 2 && section <= 4) return std::string(ALL_PACKS_SUBTITLE);
  if (section == 5) {
    if (app.selected_pack_index < app.packs.size()) return app.packs[app.selected_pack_index].display_name;
    return std::string(LAUNCHER_FILES_SUBTITLE);
  }
  return {};
}

// Falls back to the game-data root when no pack is selected, when no folder can be formed from the
// pack name, or when the pack's folder does not exist yet.
std::filesystem::path game_files_folder(const LauncherApp& app) {
  if (app.selected_pack_index < app.packs.size()) {
    // A pack name that is not one plain folder name gives no folder at all.
    if (auto folder = game_data_path(app.settings, app.packs[app.selected_pack_index].name);
        folder && is_folder(*folder))
      return *folder;
  }
  return game_data_root(app.settings);
}

// The first card is the folder itself: it is enabled only when the folder exists and is never
// created. The three subfolder cards are always enabled and are created with their parents before
// opening. Their description is the plain folder name.
std::array<FolderCard, 4> game_files_cards(const LauncherApp& app) {
  const std::filesystem::path g = game_files_folder(app);
  auto sub = [&](std::string_view title, std::string_view folder) {
    return FolderCard{title, std::string(folder), g / std::filesystem::path(std::string(folder)), true, true};
  };
  return {FolderCard{GAME_FOLDER_TITLE, path_to_utf8_lossy(g), g, is_folder(g), false},
          sub(LOGS_TITLE, LOGS_FOLDER), sub(SCREENSHOTS_TITLE, SCREENSHOTS_FOLDER), sub(CRASHES_TITLE, CRASHES_FOLDER)};
}

void save_settings_with_notice(LauncherApp& app) {
  // A successful save clears any earlier notice, including one left by a folder opening.
  if (auto saved = save_settings(app.settings); !saved)
    app.settings_notice = settings_save_error_text(saved.error());
  else
    app.settings_notice.reset();
}

// Formats both a creation error and a shell error into FOLDER_OPEN_FAILED. A failed creation
// returns before the shell is asked.
std::optional<std::string> open_folder_error(platform::ShellOpener& shell, const std::filesystem::path& path,
                                             bool create) {
  if (create) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return fmt::format(fmt::runtime(FOLDER_OPEN_FAILED), platform::error_text(ec));
  }
  if (auto opened = shell.open_folder(path); !opened)
    return fmt::format(fmt::runtime(FOLDER_OPEN_FAILED), opened.error());
  return std::nullopt;
}

void open_folder(LauncherApp& app, platform::ShellOpener& shell, const std::filesystem::path& path, bool create) {
  // Success writes nullopt, so it also clears an earlier notice.
  app.settings_notice = open_folder_error(shell, path, create);
}

void draw_settings_page(LauncherApp& app, platform::ShellOpener& shell, platform::FileDialog* dialog,
                        PaintRect page, Color32 accent) {
  if (page.empty()) return;
  // A stored index past the last section falls back to the first, before it indexes the titles and
  // entries.
  if (app.settings_section >= SETTINGS_SECTION_COUNT) app.settings_section = 0;
  const std::uint8_t section = app.settings_section;
  const SettingsPageLayout l = settings_page_layout(page, section);
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Paint order: content, then navigation, then the separator over their shared edge.
  dl->AddRectFilled(l.content.min, l.content.max, to_imgui(p.panel));
  dl->AddRectFilled(l.navigation.min, l.navigation.max, to_imgui(p.surface));
  dl->AddRectFilled(l.separator.min, l.separator.max, to_imgui(p.border));

  PageActions actions;
  draw_navigation(app, l, accent, actions);

  paint_text_in_rect(dl, l.title.min, l.title.max, settings_section_title(section), GameFont::Ten, 31.f, p.text);
  if (l.subtitle) {
    paint_text_in_rect(dl, l.subtitle->min, l.subtitle->max, settings_section_subtitle(app, section),
                       GameFont::FiveV2, 10.f, p.text_muted);
    dl->AddRectFilled(l.rule->min, l.rule->max, to_imgui(p.border));
  }

  // The pushes below are popped after EndChild, which runs whether BeginChild returned true or
  // not, as ImGui requires.
  if (!l.scroll.empty()) {
    ImGui::SetCursorScreenPos(l.scroll.min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.f, 0.f));
    // Sets 10 px of vertical spacing between the section's widgets and keeps the horizontal
    // spacing as it was.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 10.f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushID("settings-scroll");
    // Each section keeps its own scroll position under its own id.
    const ImGuiID scroll_id = ImGui::GetCurrentWindow()->GetID(static_cast<int>(section));
    if (ImGui::BeginChild(scroll_id, ImVec2(l.scroll.width(), l.scroll.height()), false,
                          ImGuiWindowFlags_NoBackground)) {
      switch (section) {
        case 0:
          // A true result means the theme changed, so the settings are saved.
          if (show_theme_editor(app)) actions.save = true;
          break;
        case 1: draw_animation_section(app, actions); break;
        case 2: {
          // Launch options are edited on a copy and written back only when the widget reports a
          // change, which also asks for a save.
          LaunchOptions options = app.settings.launch_options();
          if (draw_memory_window_options(options, accent)) {
            app.settings.set_launch_options(options);
            actions.save = true;
          }
          break;
        }
        case 3: {
          LaunchOptions options = app.settings.launch_options();
          if (draw_java_options(options, accent, dialog)) {
            app.settings.set_launch_options(options);
            actions.save = true;
          }
          break;
        }
        case 4: draw_storage_section(app, accent, actions); break;
        // Only section 5 reaches here, because the index was clamped above.
        default: draw_files_section(app, accent, actions); break;
      }
      // The notice follows the section's widgets inside the scrolling area, wrapped to the
      // available width with no line limit.
      if (app.settings_notice)
        wrapped_text_label(*app.settings_notice, game_font_name(GameFont::FiveV2), 10.f, NOTICE_COLOUR,
                           ImGui::GetContentRegionAvail().x, SIZE_MAX, false);
    }
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
  }
  // Runs after the child is closed and the styles are popped, so a new section or page takes
  // effect in the next frame's layout.
  apply_actions(app, shell, dialog, actions);
}

}  // namespace kelvoran::ui
