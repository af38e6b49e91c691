/*
 * Shows the pack settings window, a separate ImGui window bound to one pack, with a side column of
 * tabs and a content area. open_pack_properties creates or retargets the record kept in the
 * application. show_pack_properties_window draws it each frame, taking the record out of the
 * application for the frame and putting it back while it stays open. General and Java edit a
 * per-pack override of the launch options, stored in the settings and saved at once; Files lists
 * the pack's folders, and Mods shows the mods page for the pack's state. The window is kept inside
 * the main window's settings area.
 */
#include "app/pack_properties.hpp"

#include "app/design/interaction.hpp"
#include "app/design/theme.hpp"
#include "app/design/tooltip.hpp"
#include "app/design/ui_memory.hpp"
#include "app/design/widgets.hpp"
#include "app/fonts.hpp"
#include "app/launch_options.hpp"
#include "app/mods_page.hpp"
#include "app/settings_page.hpp"
#include "core/project_dirs.hpp"
#include "launcher/launcher_app.hpp"
#include "launcher/pack_state.hpp"
#include "util/utf8_lossy.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <system_error>

namespace kelvoran::ui {
namespace {

// Holds the tab texts in the order of PackPropertiesTab, so row i is shown for tab i and picked as
// tab i; the two must stay in step.
struct TabText {
  std::string_view label, header;
};
constexpr std::array<TabText, PACK_TAB_COUNT> TABS{{
    {"Общие", "Параметры запуска"},
    {"Java", "Java"},
    {"Файлы сборки", "Установленные файлы"},
    {"Моды", "Дополнительные моды"},
}};

struct FolderRowSpec {
  std::string_view label, subfolder;
};
// The empty subfolder in the first row stands for the pack's folder itself.
constexpr std::array<FolderRowSpec, 4> PACK_FOLDER_ROWS{{
    {"Папка сборки", ""},
    {"Журналы игры", "logs"},
    {"Скриншоты", "screenshots"},
    {"Отчёты о сбоях", "crash-reports"},
}};

constexpr std::string_view OVERRIDE_TITLE = "Параметры этой сборки";
constexpr std::string_view OVERRIDE_CHECK = "Переопределить";
constexpr std::string_view OVERRIDE_ON_TEXT = "Применяются только к этой сборке";
constexpr std::string_view OVERRIDE_OFF_TEXT = "Используются общие настройки";
constexpr std::string_view OPEN_FOLDER_BUTTON = "Открыть папку";
constexpr Color32 MESSAGE_COLOUR = Color32::hex(0xffa7b9);
// The inner window's fixed identity, whatever its title shows.
constexpr const char* WINDOW_ID = "Настройки сборки###pack-properties";

// The modulo maps any out-of-range tab value onto a valid row instead of reading past TABS.
std::size_t tab_index(PackPropertiesTab tab) { return static_cast<std::size_t>(tab) % PACK_TAB_COUNT; }

// Draws the column and reports a click on another tab through picked, leaving the switch itself to
// the caller.
void draw_side_column(const PackPropertiesLayout& l, PackPropertiesWindow& w, Color32 accent,
                      std::optional<PackPropertiesTab>& picked) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(l.side.min, l.side.max, to_imgui(p.surface));
  dl->AddRectFilled(l.edge.min, l.edge.max, to_imgui(p.border));
  dl->AddRectFilled(l.title_rule.min, l.title_rule.max, to_imgui(p.border));

  // The pack's title wraps within the column and is cut at the rule.
  const SizedFont f = find_font(GameFont::Seven, 16.f);
  const ImVec4 clip(l.title.min.x, l.title.min.y, l.title.max.x, l.title.max.y);
  // The name is wrapped at the title's width and clipped to its rectangle, so a long name is cut
  // at the rule; the hotspot below shows it whole in a tooltip.
  dl->AddText(f.font, f.size, l.title.min, to_imgui(accent), w.pack_name.data(), w.pack_name.data() + w.pack_name.size(),
              l.title.width(), &clip);
  Response title = interact_hotspot(l.title.min, l.title.max, "pack-title", w.pack_name, false);
  minecraft_tooltip(title, w.pack_name);

  // IDs are scoped by pack, so each pack's tabs get their own interaction IDs and hover animation.
  ImGui::PushID(w.pack_id.data(), w.pack_id.data() + w.pack_id.size());
  for (std::size_t i = 0; i < PACK_TAB_COUNT; ++i) {
    const PaintRect& r = l.tabs[i];
    const bool selected = tab_index(w.tab) == i;
    Response resp = interact_hotspot(r.min, r.max, "pack-tab", static_cast<int>(i), TABS[i].label);
    // t fades from 0 to 1 while the tab is hovered and drives both its background and its text
    // colour.
    const float t = animate_bool(resp.id, resp.hovered, HOVER_FADE_SECONDS);
    dl->AddRectFilled(r.min, r.max, to_imgui(selected ? p.accent_soft : mix_linear(p.surface, p.accent_soft, 0.65f * t)));
    if (selected) dl->AddRectFilled(r.min, ImVec2(r.min.x + 3.f, r.max.y), to_imgui(accent));
    paint_text_in_rect(dl, ImVec2(r.min.x + 10.f, r.min.y), ImVec2(r.min.x + 177.f, r.max.y), TABS[i].label,
                       GameFont::Seven, 14.f, selected ? accent : mix_linear(p.text_muted, p.text, t));
    if (resp.has_focus)
      dl->AddRect(ImVec2(r.min.x + 1.f, r.min.y + 1.f), ImVec2(r.max.x - 1.f, r.max.y - 1.f), to_imgui(accent));
    // A click on the current tab does nothing, so the tab's message is not cleared.
    if (resp.clicked && !selected) picked = static_cast<PackPropertiesTab>(i);
  }
  ImGui::PopID();
}

// Serves both General and Java with the same override switch and options, but different controls.
void draw_override_tab(LauncherApp& app, FrameServices& services, PackPropertiesWindow& w, Color32 accent) {
  bool enabled = pack_override_enabled(app.settings, w.pack_id);
  const bool toggled = draw_pack_override_card(enabled ? OVERRIDE_ON_TEXT : OVERRIDE_OFF_TEXT, enabled);
  // Read after the switch, so a toggle this frame already shows the matching options; while the
  // override is off, the general settings are shown greyed.
  LaunchOptions options = pack_override_options(app.settings, w.pack_id, enabled);
  bool changed = false;
  ImGui::BeginDisabled(!enabled);
  if (w.tab == PackPropertiesTab::General)
    changed = draw_memory_window_options(options, accent);
  else
    changed = draw_java_options(options, accent, services.dialog);
  ImGui::EndDisabled();
  // A frame without a change stores and saves nothing.
  if (!toggled && !changed) return;
  // Switching off keeps the stored options, because store_pack_override writes options only while
  // enabled, so switching on again brings them back.
  store_pack_override(app.settings, w.pack_id, enabled, options);
  // A failed save leaves the change in memory and shows the error; a successful save clears any
  // earlier message.
  if (auto saved = save_settings(app.settings); !saved)
    w.message = settings_save_error_text(saved.error());
  else
    w.message.reset();
}

void draw_files_tab(LauncherApp& app, FrameServices& services, PackPropertiesWindow& w, Color32 accent) {
  // The folder to open is collected during the loop and opened after it, so all rows are drawn
  // first.
  std::optional<std::filesystem::path> open;
  for (const PackFolderRow& row : pack_folder_rows(app.settings, w.pack_id)) {
    OptionRow card(row.label, row.text, row.label);
    card.place(32.f);
    // The button is disabled when the folder is missing.
    if (themed_minecraft_button(OPEN_FOLDER_BUTTON, row.present, accent) && row.path) open = row.path;
  }
  // Each attempt replaces the message with what open_folder_error returns.
  if (open) w.message = open_folder_error(services.shell, *open, false);
}

void draw_mods_tab(LauncherApp& app, FrameServices& services, PaintRect content, PackPropertiesWindow& w,
                   Color32 accent) {
  ImGui::SetCursorScreenPos(content.min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.f, 0.f));
  // A fixed-size child without its own scrolling, filling the content rectangle that is passed on
  // to the mods page.
  if (ImGui::BeginChild("pack-mods", ImVec2(content.width(), content.height()), false,
                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                            ImGuiWindowFlags_NoScrollWithMouse)) {
    // The pack's state is requested on every frame the tab is drawn.
    PackState& state = request_pack_scan(app, w.pack_id);
    show_mods_page(services, content, accent, state);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

void pack_properties_body(LauncherApp& app, FrameServices& services, PackPropertiesWindow& w, Color32 accent) {
  // Fills what is left of the window's content region from the cursor onwards.
  const ImVec2 at = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
  draw_pack_properties(app, services, PaintRect{at, ImVec2(at.x + avail.x, at.y + avail.y)}, w, accent);
}

}  // namespace

std::string_view pack_tab_label(PackPropertiesTab tab) { return TABS[tab_index(tab)].label; }
std::string_view pack_tab_header(PackPropertiesTab tab) { return TABS[tab_index(tab)].header; }

// Handles three cases: with no record yet it builds one, centred on the main window when that is
// known; for the same pack it only asks for focus; for another pack it retargets the open window,
// back on General with no message. A selection out of range does nothing.
void open_pack_properties(LauncherApp& app, std::optional<PaintRect> main_window) {
  if (app.selected_pack_index >= app.packs.size()) return;
  const ProfileItemDto& pack = app.packs[app.selected_pack_index];
  auto& open = app.pack_properties_open;
  if (!open) {
    PackPropertiesWindow w;
    w.pack_id = pack.name;
    w.pack_name = pack.display_name;
    w.focus_requested = true;
    w.viewport.title = std::string(PACK_WINDOW_NATIVE_TITLE);
    if (main_window) {
      const ImVec2 c((main_window->min.x + main_window->max.x) * 0.5f, (main_window->min.y + main_window->max.y) * 0.5f);
      // The top-left corner is the centre minus half the window's size.
      w.viewport.position = std::pair(c.x - PACK_WINDOW_WIDTH * 0.5f, c.y - PACK_WINDOW_HEIGHT * 0.5f);
    }
    w.viewport.inner_size = {PACK_WINDOW_WIDTH, PACK_WINDOW_HEIGHT};
    w.viewport.min_inner_size = {PACK_WINDOW_MIN_WIDTH, PACK_WINDOW_MIN_HEIGHT};
    w.viewport.resizable = true;
    // The window is borderless and kept off the taskbar.
    w.viewport.decorations = false;
    w.viewport.taskbar = false;
    open = std::move(w);
  } else if (open->pack_id == pack.name) {
    open->focus_requested = true;
  } else {
    open->pack_id = pack.name;
    open->pack_name = pack.display_name;
    open->tab = PackPropertiesTab::General;
    open->message.reset();
    open->focus_requested = true;
  }
}

// The side column is 204 px wide, with a 1 px edge at its right. Tab i starts at y + 96 + 43 i and
// is 39 px high, so four tabs end at y + 264. The header and content fill the rest, ending 20 px
// from the right.
PackPropertiesLayout pack_properties_layout(PaintRect r) {
  const float x = r.min.x, y = r.min.y, X = r.max.x, Y = r.max.y;
  PackPropertiesLayout l;
  l.side = {ImVec2(x, y), ImVec2(x + 204.f, Y)};
  l.edge = {ImVec2(x + 203.f, y), ImVec2(x + 204.f, Y)};
  l.title_rule = {ImVec2(x + 16.f, y + 79.f), ImVec2(x + 188.f, y + 80.f)};
  l.title = {ImVec2(x + 16.f, y + 25.f), ImVec2(x + 188.f, y + 72.f)};
  for (std::size_t i = 0; i < PACK_TAB_COUNT; ++i) {
    const float top = y + 96.f + 43.f * static_cast<float>(i);
    l.tabs[i] = {ImVec2(x + 8.f, top), ImVec2(x + 195.f, top + 39.f)};
  }
  l.header = {ImVec2(x + 224.f, y + 20.f), ImVec2(X - 20.f, y + 52.f)};
  l.header_rule = {ImVec2(x + 224.f, y + 61.f), ImVec2(X - 20.f, y + 62.f)};
  l.content = {ImVec2(x + 224.f, y + 78.f), ImVec2(X - 20.f, Y - 16.f)};
  return l;
}

// The override is off when the pack has no entry or its entry is switched off.
bool pack_override_enabled(const LauncherSettings& settings, std::string_view pack_id) {
  auto it = settings.pack_launch_overrides.find(std::string(pack_id));
  return it != settings.pack_launch_overrides.end() && it->second.enabled;
}

// Falls back to the general launch options when the override is off or has no entry.
LaunchOptions pack_override_options(const LauncherSettings& settings, std::string_view pack_id, bool enabled) {
  auto it = settings.pack_launch_overrides.find(std::string(pack_id));
  if (enabled && it != settings.pack_launch_overrides.end()) return it->second.options;
  return settings.launch_options();
}

void store_pack_override(LauncherSettings& settings, const std::string& pack_id, bool enabled,
                         const LaunchOptions& options) {
  // A new entry starts from the general options, so an entry created while switching off holds
  // those options instead of empty defaults.
  auto [it, inserted] = settings.pack_launch_overrides.try_emplace(pack_id);
  if (inserted) it->second.options = settings.launch_options();
  it->second.enabled = enabled;
  // Options are written only while the override is on; turning it off keeps what was stored.
  if (enabled) it->second.options = options;
}

std::array<PackFolderRow, 4> pack_folder_rows(const LauncherSettings& settings, std::string_view pack_id) {
  // With no folder for the pack, the rows keep only their labels and get no path or text.
  const std::optional<std::filesystem::path> base = game_data_path(settings, pack_id);
  std::array<PackFolderRow, 4> rows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].label = PACK_FOLDER_ROWS[i].label;
    if (!base) continue;
    // Joining the empty name leaves the folder's path with a trailing separator.
    std::filesystem::path p = *base / std::filesystem::path(std::string(PACK_FOLDER_ROWS[i].subfolder));
    std::error_code ec;
    // An error from the check counts as a missing folder instead of throwing.
    rows[i].present = std::filesystem::is_directory(p, ec);
    // The lossy text is for display; the exact path is kept in path for opening.
    rows[i].text = path_to_utf8_lossy(p);
    rows[i].path = std::move(p);
  }
  return rows;
}

bool draw_pack_override_card(std::string_view subtitle, bool& enabled) {
  OptionRow card(OVERRIDE_TITLE, subtitle, "override-card");
  FontScope font(GameFont::Seven, 14.f);
  // The row is sized to one frame height, to hold the checkbox.
  card.place(ImGui::GetFrameHeight());
  std::string label(OVERRIDE_CHECK);
  // The checkbox flips enabled in place and returns true on the frame it changes.
  const bool toggled = ImGui::Checkbox(label.c_str(), &enabled);
  // Records the checkbox in the widget memory with its rectangle, its enabled state and its focus.
  ui_memory().log_widget({ImGui::GetItemID(), WidgetKind::Checkbox, label, ImGui::GetItemRectMin(),
                          ImGui::GetItemRectMax(), region_enabled(), ImGui::IsItemFocused()});
  return toggled;
}

// Draws the side column, applies a tab pick, then draws the header and the selected tab's content
// in a child window.
void draw_pack_properties(LauncherApp& app, FrameServices& services, PaintRect rect, PackPropertiesWindow& w, Color32 accent) {
  if (rect.empty()) return;
  const PackPropertiesLayout l = pack_properties_layout(rect);
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();

  std::optional<PackPropertiesTab> picked;
  draw_side_column(l, w, accent, picked);
  if (picked) {
    w.tab = *picked;
    // A message belongs to the tab it came from and is cleared on a switch.
    w.message.reset();
    // The optional-mod list is built again at once when the Mods tab opens.
    if (w.tab == PackPropertiesTab::Mods) ensure_pack_state(app, w.pack_id, true);
  }

  paint_text_in_rect(dl, l.header.min, l.header.max, pack_tab_header(w.tab), GameFont::Ten, 23.f, p.text);
  dl->AddRectFilled(l.header_rule.min, l.header_rule.max, to_imgui(p.border));
  // A window too small to hold content stops after the header.
  if (l.content.empty()) return;

  if (w.tab == PackPropertiesTab::Mods) {
    // The Mods tab uses its own child window, so it returns before the scrolling child below.
    draw_mods_tab(app, services, l.content, w, accent);
    return;
  }
  ImGui::SetCursorScreenPos(l.content.min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.f, 0.f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8.f));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  // Every pack and tab keeps its own scroll position.
  ImGui::PushID(w.pack_id.data(), w.pack_id.data() + w.pack_id.size());
  // The child's ID combines the pack ID pushed above with the tab index, so each pack and tab gets
  // its own child window and its own scroll position.
  const ImGuiID scroll_id = ImGui::GetCurrentWindow()->GetID(static_cast<int>(tab_index(w.tab)));
  if (ImGui::BeginChild(scroll_id, ImVec2(l.content.width(), l.content.height()), false,
                        ImGuiWindowFlags_NoBackground)) {
    switch (w.tab) {
      case PackPropertiesTab::General:
      case PackPropertiesTab::Java: draw_override_tab(app, services, w, accent); break;
      // Every tab other than General, Java and Mods lands here.
      default: draw_files_tab(app, services, w, accent); break;
    }
    if (w.message)
      wrapped_text_label(*w.message, game_font_name(GameFont::Seven), 13.f, MESSAGE_COLOUR,
                         ImGui::GetContentRegionAvail().x, SIZE_MAX, false);
  }
  ImGui::EndChild();
  ImGui::PopID();
  ImGui::PopStyleColor();
  // Pops both style vars pushed above, after the colour and the ID, in the reverse order of
  // pushing.
  ImGui::PopStyleVar(2);
}

bool pack_properties_focused() {
  // Compares root windows, so focus on any child of the pack window also counts.
  const ImGuiWindow* nav = GImGui->NavWindow;
  return nav && nav->RootWindow && nav->RootWindow == ImGui::FindWindowByName(WINDOW_ID);
}

PaintRect pack_window_area(PaintRect main_window) { return main_window_regions(main_window).settings_area; }

// On each axis the size is held between the room and the smaller of the minimum and the room, and
// the position is then clamped so the window ends inside. With room 500 and a wanted width of 600,
// the width becomes 500 at the area's start. In an area from 0 to 800, a window 300 wide (not
// below the minimum) placed at 700 moves to 500.
PaintRect keep_pack_window_inside(PaintRect wanted, PaintRect area) {
  if (area.empty()) return wanted;  // a minimized main window: nothing to keep to
  const auto axis = [](float at, float size, float lo, float hi, float min_size) {
    const float room = hi - lo;
    size = std::min(std::max(size, std::min(min_size, room)), room);
    // size never exceeds room here, so hi - size >= lo, as std::clamp requires.
    at = std::clamp(at, lo, hi - size);
    return std::pair(at, size);
  };
  const auto [x, w] = axis(wanted.min.x, wanted.width(), area.min.x, area.max.x, PACK_WINDOW_MIN_WIDTH);
  const auto [y, h] = axis(wanted.min.y, wanted.height(), area.min.y, area.max.y, PACK_WINDOW_MIN_HEIGHT);
  return PaintRect{ImVec2(x, y), ImVec2(x + w, y + h)};
}

namespace {

// What a resize in progress may reach: a grip or border on the left or top
// moves that edge and keeps the opposite one, the others move the right or
// bottom edge. The window's place before the resize comes with the callback.
struct ResizeReach {
  PaintRect area;
  bool moves_left = false, moves_top = false;
};

void keep_resize_inside(ImGuiSizeCallbackData* data) {
  const ResizeReach& r = *static_cast<const ResizeReach*>(data->UserData);
  // When the left edge moves, the limit is the room from the fixed right edge (Pos.x +
  // CurrentSize.x) to the area's left. Otherwise it is the room from the fixed left edge to the
  // area's right, so with the area ending at 1000 and Pos.x at 600, widths stop at 400.
  const float most_w = r.moves_left ? data->Pos.x + data->CurrentSize.x - r.area.min.x : r.area.max.x - data->Pos.x;
  const float most_h = r.moves_top ? data->Pos.y + data->CurrentSize.y - r.area.min.y : r.area.max.y - data->Pos.y;
  // At least 1 px, even when the window already lies past the area.
  data->DesiredSize.x = std::max(1.f, std::min(data->DesiredSize.x, most_w));
  data->DesiredSize.y = std::max(1.f, std::min(data->DesiredSize.y, most_h));
}

// Which edges the window's resize grip or border held by the pointer moves.
ResizeReach resize_reach(ImGuiWindow* window, PaintRect area) {
  // ActiveId 0 means nothing is held, and with no window yet there is nothing to match either;
  // both then leave only the right and bottom edges moving.
  ResizeReach r{area};
  const ImGuiID held = GImGui->ActiveId;
  if (!window || held == 0) return r;
  // Corners 1 and 2 and the left border move the left edge; corners 2 and 3 and the top border
  // move the top edge.
  r.moves_left = held == ImGui::GetWindowResizeCornerID(window, 1) || held == ImGui::GetWindowResizeCornerID(window, 2) ||
                 held == ImGui::GetWindowResizeBorderID(window, ImGuiDir_Left);
  r.moves_top = held == ImGui::GetWindowResizeCornerID(window, 2) || held == ImGui::GetWindowResizeCornerID(window, 3) ||
                held == ImGui::GetWindowResizeBorderID(window, ImGuiDir_Up);
  return r;
}

}  // namespace

void show_pack_properties_window(LauncherApp& app, FrameServices& services, Color32 accent, Color32 panel) {
  if (!app.pack_properties_open) return;
  // Asked while the record is still in the application: it lies on top.
  const bool escape = escape_for(app, EscapeLayer::PackWindow);
  // Out of the application for the frame, so the content can change both.
  PackPropertiesWindow record = std::move(*app.pack_properties_open);
  // Emptied for the frame, so the record is back in the application at the end only if the window
  // is still open.
  app.pack_properties_open.reset();
  bool open = true;

  // Kept whole inside the main window between its title bar and status line,
  // so its title bar and close button stay in reach: where it opens, when the
  // main window shrinks, while it is dragged or resized.
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const PaintRect area = pack_window_area(PaintRect{vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y)});
  ImGuiWindow* window = ImGui::FindWindowByName(WINDOW_ID);
  // A window that does not exist or was not drawn last frame is opening now, and it starts centred
  // on the main viewport at its default size.
  const bool appearing = !window || window->LastFrameActive < ImGui::GetFrameCount() - 1;
  PaintRect wanted;
  if (appearing) {
    const ImVec2 centre(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f);
    wanted.min = ImVec2(centre.x - PACK_WINDOW_WIDTH * 0.5f, centre.y - PACK_WINDOW_HEIGHT * 0.5f);
    wanted.max = ImVec2(wanted.min.x + PACK_WINDOW_WIDTH, wanted.min.y + PACK_WINDOW_HEIGHT);
  } else {
    // Otherwise the window's current position and full size are the starting point.
    wanted = PaintRect{window->Pos, ImVec2(window->Pos.x + window->SizeFull.x, window->Pos.y + window->SizeFull.y)};
  }
  const PaintRect placed = keep_pack_window_inside(wanted, area);
  // Position and size are forced only when opening or when the clamp moved the window, so ordinary
  // drags are left to ImGui.
  if (appearing || !(placed == wanted)) {
    ImGui::SetNextWindowPos(placed.min);
    ImGui::SetNextWindowSize(ImVec2(placed.width(), placed.height()));
  }
  ResizeReach reach = resize_reach(window, area);
  // The minimum shrinks to the area when the area is smaller, so the size constraints never ask
  // for more than keep_resize_inside allows.
  const ImVec2 min_size = area.empty() ? ImVec2(PACK_WINDOW_MIN_WIDTH, PACK_WINDOW_MIN_HEIGHT)
                                       : ImVec2(std::min(PACK_WINDOW_MIN_WIDTH, area.width()),
                                                std::min(PACK_WINDOW_MIN_HEIGHT, area.height()));
  // reach lives on the stack until Begin has run the callback; when the area is empty no callback
  // is set.
  ImGui::SetNextWindowSizeConstraints(min_size, ImVec2(FLT_MAX, FLT_MAX),
                                      area.empty() ? nullptr : keep_resize_inside, &reach);
  // The focus request is used once and then cleared.
  if (record.focus_requested) {
    record.focus_requested = false;
    ImGui::SetNextWindowFocus();
  }
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.f, 0.f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(panel));
  const bool visible = ImGui::Begin(WINDOW_ID, &open,
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  if (visible && open) {
    // Escape closes the window without drawing its body.
    if (escape) {
      take_escape();
      open = false;
    } else {
      pack_properties_body(app, services, record, accent);
    }
  }
  ImGui::End();

  // A closed window drops its record and asks for a repaint, so the main window is redrawn without
  // it.
  if (open) {
    app.pack_properties_open = std::move(record);
  } else {
    request_repaint();
  }
}

}  // namespace kelvoran::ui
