/*
 * Draws one pack's optional mods as a page with a four-button toolbar, a search field, a scrolling
 * table of switchable rows and a footer, all tied to the pack's PackState. show_mods_page runs the
 * steps in a fixed order each frame. It lays out the page from its rectangle, applies any toolbar
 * click at once, advances the background jar-icon load and edits the search text. It then filters
 * the list into indices, draws the table and applies at most one switched row, and finally paints
 * the footer from the updated counts. The layout, filter and text helpers are plain functions of
 * their inputs, while the drawing helpers call ImGui directly.
 */
#include "app/mods_page.hpp"

#include "app/design/interaction.hpp"
#include "app/design/theme.hpp"
#include "app/design/tooltip.hpp"
#include "app/design/ui_memory.hpp"
#include "app/design/widgets.hpp"
#include "app/fonts.hpp"
#include "core/runtime.hpp"
#include "game/jar_icon.hpp"
#include "launcher/pack_state.hpp"
#include "platform/shell_open.hpp"
#include "util/text_case.hpp"
#include "util/unicode.hpp"
#include "util/utf8_lossy.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <system_error>

namespace kelvoran::ui {

namespace {

constexpr std::string_view HEADER_SWITCH = "ВКЛЮЧИТЬ";
constexpr std::string_view HEADER_NAME = "НАЗВАНИЕ";
constexpr std::string_view HEADER_CATEGORY = "КАТЕГОРИЯ";
constexpr std::string_view HEADER_SIZE = "РАЗМЕР";
constexpr std::string_view NO_MODS_TEXT = "В этой сборке нет дополнительных модов";
constexpr std::string_view NOTHING_FOUND_TEXT = "По запросу ничего не найдено";
// Filled in the order shown count, total count, enabled count; mods_footer_text appends any status
// after FOOTER_SEPARATOR.
constexpr std::string_view FOOTER_TEXT = "Показано {} из {}  ·  Включено {}";
constexpr std::string_view FOOTER_SEPARATOR = "  ·  ";
constexpr std::string_view DOWNLOADING_TEXT = "загрузка…";
constexpr std::string_view NO_SIZE_TEXT = "—";
constexpr std::string_view BYTES_TEXT = "{} Б";
constexpr std::string_view KIB_TEXT = "{:.1f} КиБ";
constexpr std::string_view MIB_TEXT = "{:.1f} МиБ";
constexpr std::string_view NO_LETTER = "·";
constexpr std::string_view SWITCH_OFF_TIP = "Отключить этот мод";
constexpr std::string_view SWITCH_ON_TIP = "Включить этот мод";
// Texture name for a jar icon, formed from the mod's key so each mod's upload gets its own name.
constexpr std::string_view JAR_ICON_TEXTURE = "optional-mod-{}";
constexpr std::string_view SEARCH_AREA_ID = "##mods-page-search";

constexpr float TOOLBAR_HEIGHT = 35.f;
constexpr float HEADER_HEIGHT = 34.f;
constexpr float ICON_SIDE = 35.f;
// Stroke width of the hand-painted check mark; paint_check_mark also insets the path by fractions
// of it so the stroke stays inside the box.
constexpr float CHECK_MARK_WIDTH = 1.6f;
constexpr float FOOTER_HEIGHT = 23.f;

// The toolbar's buttons as (left, right) offsets from the page's left edge.
constexpr std::array<std::pair<float, float>, 4> BUTTON_SPANS{{{0.f, 154.f}, {162.f, 260.f}, {268.f, 380.f}, {388.f, 510.f}}};

// Builds a Rect from its two corners, which keeps mods_page_layout's coordinate lists short.
Rect rect(float x0, float y0, float x1, float y1) { return Rect{ImVec2(x0, y0), ImVec2(x1, y1)}; }

// Number of mods whose enabled flag is set; used before the toolbar to choose which bulk buttons
// are active and again for the footer.
std::size_t count_enabled(const std::vector<OptionalMod>& mods) {
  return static_cast<std::size_t>(std::count_if(mods.begin(), mods.end(), [](const OptionalMod& m) { return m.enabled; }));
}

// Carries out the toolbar button whose index was clicked, in BUTTON_SPANS order: 0 opens the mods
// folder, 1 refreshes, 2 enables all and 3 disables all; -1 or any other value does nothing.
void apply_toolbar(FrameServices& services, PackState& state, int clicked) {
  switch (clicked) {
    case 0: {
      std::error_code ec;
      // With no mods folder set there is nothing to create or open. Creating the folder first lets
      // the shell open one that did not exist yet, and a creation error stops here without
      // opening.
      if (state.mods_dir.empty()) return;
      std::filesystem::create_directories(state.mods_dir, ec);
      if (ec) return;
      (void)services.shell.open_folder(state.mods_dir);  // a failure to open shows nothing
      return;
    }
    case 1:
      // Refresh empties meta_requested before rescanning with scan_optional_mods, then raises
      // manifest_rescan_requested for the code that polls that flag.
      state.meta_requested.clear();
      scan_optional_mods(state);
      state.manifest_rescan_requested = true;
      return;
    case 2:
    case 3:
      // clicked == 2 passes true for every index (enable all) and 3 passes false; each mod goes
      // through toggle_optional_mod rather than having its flag set here.
      for (std::size_t i = 0; i < state.optional_mods.size(); ++i) toggle_optional_mod(state, i, clicked == 2);
      return;
    default: return;
  }
}

// Starts the background load of every mod's jar icon, with one (key, path) request per mod and the
// path built from mods_dir and the UTF-8 file name.
void start_icon_load(FrameServices& services, PackState& state) {
  JarIconRequests items;
  items.reserve(state.optional_mods.size());
  for (const auto& mod : state.optional_mods)
    items.emplace_back(mod.key, state.mods_dir / path_from_utf8(mod.file_name));
  auto [tx, rx] = oneshot_channel<JarIcons>();
  // Phase and receiver are set before the task is posted, so drive_icon_load polls this receiver
  // from the next frame on.
  state.icon_load.phase = JarIconLoad::Phase::Loading;
  state.icon_load.receiver.emplace(std::move(rx));
  auto sender = std::make_shared<OneShotSender<JarIcons>>(std::move(tx));
  // The task runs on blocking_pool and receives the requests, the sender moved out of its shared
  // holder, and services.wake.
  asio::post(blocking_pool(), [items = std::move(items), sender, wake = services.wake]() mutable {
    load_mod_icons_task(std::move(items), std::move(*sender), wake);
  });
}

// Steps the icon load through NotStarted, Loading and Done once per frame; nothing in this
// function moves a load out of Done.
void drive_icon_load(FrameServices& services, PackState& state) {
  JarIconLoad& load = state.icon_load;
  if (load.phase == JarIconLoad::Phase::NotStarted) {
    // Without mods, or without a toolkit to upload textures, the load stays NotStarted and is
    // tried again next frame.
    if (!state.optional_mods.empty() && services.toolkit) start_icon_load(services, state);
    return;
  }
  if (load.phase != JarIconLoad::Phase::Loading || !load.receiver) return;
  std::optional<JarIcons> answer;
  switch (load.receiver->try_recv(answer)) {
    case OneShotReceiver<JarIcons>::Poll::Pending: return;
    // A closed channel, where the sender went away without answering, ends the load as Done with
    // jar_icons left as they were.
    case OneShotReceiver<JarIcons>::Poll::Closed: break;
    case OneShotReceiver<JarIcons>::Poll::Ready: {
      std::map<std::string, Texture> textures;
      for (const auto& [key, image] : *answer) {
        const std::string name = fmt::format(fmt::runtime(JAR_ICON_TEXTURE), key);
        // Each image becomes a linear-filtered texture stored under its key; insert_or_assign
        // keeps the last image if a key repeats.
        textures.insert_or_assign(key, services.toolkit->load_texture(name, image, TextureFilter::Linear));
      }
      // The new map replaces jar_icons as a whole instead of merging with earlier entries.
      state.jar_icons = std::move(textures);
      break;
    }
  }
  load.phase = JarIconLoad::Phase::Done;
  load.receiver.reset();
}

// Draws the search box filling `area` and edits `text` in place; an empty area draws nothing and
// leaves the text unchanged.
void draw_search_field(const Rect& area, std::string& text) {
  if (area.empty()) return;
  const ThemePalette& p = current_palette();
  PlacedLayout placed(area.min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.f, 0.f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.f);
  const bool open = ImGui::BeginChild(SEARCH_AREA_ID.data(), ImVec2(area.width(), area.height()), false,
                                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                          ImGuiWindowFlags_NoBackground);
  if (open) {
    FontScope font(GameFont::FiveV2, 13.f);
    // Vertical frame padding centres the 13-pixel font in the area: a 35-pixel-high area gives (35
    // - 13) / 2 = 11 on each side.
    const float pad_y = std::max(0.f, (area.height() - ImGui::GetFontSize()) * 0.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.f, pad_y));
    // All three frame states get the same background, so hovering or typing does not change the
    // box's colour.
    for (ImGuiCol c : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive})
      ImGui::PushStyleColor(c, to_imgui(p.faint_bg));
    ImGui::SetNextItemWidth(area.width());
    const std::string hint(MODS_SEARCH_HINT);
    ImGui::InputTextWithHint("##search", hint.c_str(), &text);
    // Records the field in ui_memory's widget log, with the hint as its label, its rectangle, its
    // enabled state and whether it is being edited.
    ui_memory().log_widget({ImGui::GetItemID(), WidgetKind::TextField, hint, ImGui::GetItemRectMin(),
                            ImGui::GetItemRectMax(), region_enabled(), ImGui::IsItemActive()});
    // These pops match the pushes inside the child: three colours and the frame padding. The two
    // window-level style vars are popped after EndChild, which runs whether or not BeginChild
    // returned true.
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
}

// ImGui's check mark in the page's stroke width.
void paint_check_mark(ImDrawList* dl, ImVec2 min, float box, Color32 colour) {
  // For a 19-pixel box, pad = floor(19 / 6) = 3, sz = 19 - 6 - 0.8 = 12.2 and third is about 4.07.
  // The path runs from the left arm down to the bottom point and up to the right arm.
  const float pad = std::max(1.f, std::floor(box / 6.f));
  float sz = box - pad * 2.f - CHECK_MARK_WIDTH * 0.5f;
  const ImVec2 pos(min.x + pad + CHECK_MARK_WIDTH * 0.25f, min.y + pad + CHECK_MARK_WIDTH * 0.25f);
  const float third = sz / 3.f;
  const float bx = pos.x + third, by = pos.y + sz - third * 0.5f;
  dl->PathLineTo(ImVec2(bx - third, by - third));
  dl->PathLineTo(ImVec2(bx, by));
  dl->PathLineTo(ImVec2(bx + third * 2.f, by - third * 2.f));
  // Through the style, so that a disabled switch fades like its box.
  dl->PathStroke(ImGui::GetColorU32(ImGui::ColorConvertU32ToFloat4(to_imgui(colour))), 0, CHECK_MARK_WIDTH);
}

// The switch of one row, in a child area of its own; true when clicked.
bool draw_switch(const ModsPageLayout& L, float ry, const OptionalMod& mod, bool pending, Color32 accent) {
  const ThemePalette& p = current_palette();
  // The checkbox edits a local copy; mod.enabled is left for the caller, which flips it through
  // toggle_optional_mod.
  bool value = mod.enabled;
  bool clicked = false;
  PlacedLayout placed(ImVec2(L.switch_left, ry));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.f, 0.f));
  // The child is named by the mod's key, so each row's switch gets its own ID inside the rows
  // child.
  if (ImGui::BeginChild(mod.key.c_str(), ImVec2(L.switch_right - L.switch_left, MODS_ROW_HEIGHT), false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                            ImGuiWindowFlags_NoBackground)) {
    FontScope font(GameFont::FiveV2, 13.f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3.f, 3.f));
    // With the 13-pixel font and 3-pixel padding the box is 19 pixels. It is centred in the switch
    // column and the row and floored to whole pixels, so in the 25-pixel column it starts 3 pixels
    // in.
    const float box = ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos(ImVec2(std::floor(L.switch_left + (L.switch_right - L.switch_left - box) * 0.5f),
                                     std::floor(ry + (MODS_ROW_HEIGHT - box) * 0.5f)));
    for (ImGuiCol c : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive})
      ImGui::PushStyleColor(c, to_imgui(p.extreme_bg));
    // ImGui's own mark is made transparent; paint_check_mark draws it instead, in the accent
    // colour.
    ImGui::PushStyleColor(ImGuiCol_CheckMark, to_imgui(Color32::transparent()));
    // While the mod's download is in flight the switch is disabled and cannot be clicked.
    ImGui::BeginDisabled(pending);
    clicked = ImGui::Checkbox("##switch", &value);
    const ImVec2 bmin = ImGui::GetItemRectMin(), bmax = ImGui::GetItemRectMax();
    Response r;
    r.min = bmin;
    r.max = bmax;
    r.id = ImGui::GetItemID();
    r.sense = Sense::Click;
    // The Response gathers the checkbox's rectangle, ID and state for the tooltip call; hover is
    // read with AllowWhenDisabled, so a disabled switch still reports hover.
    r.enabled = !pending && region_enabled();
    r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    r.clicked = clicked;
    ui_memory().log_widget({r.id, WidgetKind::Checkbox, mod.name, bmin, bmax, r.enabled, ImGui::IsItemFocused()});
    if (value) paint_check_mark(ImGui::GetWindowDrawList(), bmin, bmax.y - bmin.y, accent);
    // value already holds the state after this frame's click, so the tip names the opposite
    // action: the switch-off text while the mod is on.
    minecraft_tooltip(r, mod.name, value ? SWITCH_OFF_TIP : SWITCH_ON_TIP);
    ImGui::EndDisabled();
    // Four colours are popped: the three frame backgrounds and the check mark.
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  return clicked;
}

// Paints the 35-pixel icon square with the jar icon if loaded, else the metadata icon, else a
// filled tile showing the mod's letter in the accent colour.
void paint_icon(ImDrawList* dl, const PackState& state, const OptionalMod& mod, ImVec2 min, Color32 accent) {
  const ImVec2 max(min.x + ICON_SIDE, min.y + ICON_SIDE);
  const Texture* tex = nullptr;
  if (auto it = state.jar_icons.find(mod.key); it != state.jar_icons.end() && it->second) tex = &it->second;
  if (!tex)
    if (auto it = state.meta_icons.find(mod.key); it != state.meta_icons.end() && it->second) tex = &it->second;
  if (tex && tex->width() > 0 && tex->height() > 0) {
    // Fits the texture inside the square while keeping its aspect: a 64 x 32 image scales by 35 /
    // 64, becomes 35 x 17.5 and is centred 8.75 pixels down.
    const float scale = std::min(ICON_SIDE / tex->width(), ICON_SIDE / tex->height());
    const float w = tex->width() * scale, h = tex->height() * scale;
    const ImVec2 at(min.x + (ICON_SIDE - w) * 0.5f, min.y + (ICON_SIDE - h) * 0.5f);
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(tex->id())), at, ImVec2(at.x + w, at.y + h));
    return;
  }
  dl->AddRectFilled(min, max, to_imgui(current_palette().widget));
  paint_text_centred(dl, find_font(GameFont::FiveV2, 17.f), ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f),
                     mod_icon_letter(mod.name), accent);
}

// One row; the index into the list when its switch was clicked.
std::optional<std::size_t> draw_mod_row(const ModsPageLayout& L, const PackState& state, std::size_t list_index,
                                        std::size_t position, Color32 accent) {
  const ThemePalette& p = current_palette();
  const OptionalMod& mod = state.optional_mods[list_index];
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Each row starts where the clipper left the cursor. The Dummy reserves the full row height, so
  // rows line up at MODS_ROW_HEIGHT steps as the clipper measures them.
  const ImVec2 row_min = ImGui::GetCursorScreenPos();
  const float width = std::max(1.f, ImGui::GetContentRegionAvail().x);
  const ImVec2 row_max(row_min.x + width, row_min.y + MODS_ROW_HEIGHT);
  ImGui::Dummy(ImVec2(width, MODS_ROW_HEIGHT));
  const float ry = row_min.y;

  // Stripes follow the row's position in the filtered list, not its index in the mod list, so
  // filtered rows still alternate.
  Color32 bg = position % 2 == 0 ? p.window : p.faint_bg;
  // A hovered row blends 60 percent toward the widget colour; the check includes child windows, so
  // hovering the switch still counts.
  if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && ImGui::IsMouseHoveringRect(row_min, row_max))
    bg = mix_linear(bg, p.widget, 0.6f);
  dl->AddRectFilled(row_min, row_max, to_imgui(bg));
  // A one-pixel line on the row's last pixel row (48 to 49 of 49) separates rows.
  dl->AddRectFilled(ImVec2(row_min.x, ry + 48.f), ImVec2(row_max.x, ry + 49.f), to_imgui(p.border));

  paint_icon(dl, state, mod, ImVec2(L.icon_left, ry + 7.f), accent);
  // The name fills the band 6 to 26 pixels down the row and the description 26 to 43; category and
  // size are laid over the full row height.
  paint_text_in_rect(dl, ImVec2(L.text_left, ry + 6.f), ImVec2(L.text_right, ry + 26.f), mod.name, GameFont::FiveV2,
                     14.f, p.text);
  paint_text_in_rect(dl, ImVec2(L.text_left, ry + 26.f), ImVec2(L.text_right, ry + 43.f), mod.description,
                     GameFont::FiveV2, 11.5f, p.text_muted);
  paint_text_in_rect(dl, ImVec2(L.category_left, ry), ImVec2(L.category_right, ry + MODS_ROW_HEIGHT), mod.category,
                     GameFont::FiveV2, 12.f, p.text_muted);
  // A key present in downloads_in_flight puts the downloading text in the size cell and disables
  // the switch.
  const bool pending = state.downloads_in_flight.contains(mod.key);
  paint_text_in_rect(dl, ImVec2(L.size_left, ry), ImVec2(L.size_right, ry + MODS_ROW_HEIGHT),
                     mod_size_text(mod.size, pending), GameFont::FiveV2, 12.f, p.text_muted);
  if (draw_switch(L, ry, mod, pending, accent)) return list_index;
  return std::nullopt;
}

// Draws the table frame, the header labels and either the empty-state message or the visible rows;
// returns the list index of a switched row, if any.
std::optional<std::size_t> draw_table(const ModsPageLayout& L, const PackState& state,
                                      const std::vector<std::size_t>& shown, Color32 accent) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The table spans the footer's horizontal extent, which mods_page_layout sets equal to the
  // page's.
  const float x0 = L.footer.min.x, x1 = L.footer.max.x;
  const float tt = L.table_top, tb = L.table_bottom;
  dl->AddRectFilled(ImVec2(x0, tt), ImVec2(x1, tb), to_imgui(p.window));
  dl->AddRectFilled(ImVec2(x0, tt), ImVec2(x1, tt + HEADER_HEIGHT), to_imgui(p.widget));
  dl->AddRect(ImVec2(x0, tt), ImVec2(x1, tb), to_imgui(p.border), 0.f, 0, 1.f);
  const std::pair<const Rect*, std::string_view> headers[] = {
      {&L.header_switch, HEADER_SWITCH}, {&L.header_name, HEADER_NAME},
      {&L.header_category, HEADER_CATEGORY}, {&L.header_size, HEADER_SIZE}};
  for (const auto& [r, text] : headers) paint_text_in_rect(dl, r->min, r->max, text, GameFont::FiveV2, 10.f, p.text);

  if (shown.empty()) {
    // mods_empty_text chooses between the text for a pack with no optional mods and the text for a
    // search that matched nothing.
    paint_text_in_rect(dl, L.empty_message.min, L.empty_message.max, mods_empty_text(state.optional_mods.size()),
                       GameFont::FiveV2, 14.f, p.text_muted);
    return std::nullopt;
  }
  // With an empty rows rectangle only the header is drawn.
  if (L.rows.empty()) return std::nullopt;
  std::optional<std::size_t> toggle;
  PlacedLayout placed(L.rows.min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.f, 0.f));
  // Vertical item spacing is zeroed so rows stack exactly MODS_ROW_HEIGHT apart, the step given to
  // the clipper.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.f));
  const std::string salt = path_to_utf8_lossy(state.mods_dir);
  // The mods folder path salts every ID in the rows child, so the same mod key under two folders
  // gives different switch IDs.
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  if (ImGui::BeginChild("rows", ImVec2(L.rows.width(), L.rows.height()), false, ImGuiWindowFlags_NoBackground)) {
    // Only the rows in view are laid out and painted.
    ImGuiListClipper clipper;
    // The clipper counts in int, so the count is capped at INT32_MAX.
    clipper.Begin(static_cast<int>(std::min<std::size_t>(shown.size(), INT32_MAX)), MODS_ROW_HEIGHT);
    while (clipper.Step())
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
        if (auto hit = draw_mod_row(L, state, shown[static_cast<std::size_t>(i)], static_cast<std::size_t>(i), accent))
          toggle = hit;
    clipper.End();
  }
  ImGui::EndChild();
  ImGui::PopID();
  ImGui::PopStyleVar(2);
  return toggle;
}

}  // namespace

// Computes every part's position from the page rectangle with fixed offsets; the right-hand
// columns are measured from the page's right edge.
ModsPageLayout mods_page_layout(Rect page) {
  ModsPageLayout L;
  const float x0 = page.min.x, y0 = page.min.y, x1 = page.max.x, y1 = page.max.y;
  const float w = page.width();
  for (std::size_t i = 0; i < BUTTON_SPANS.size(); ++i)
    L.buttons[i] = rect(x0 + BUTTON_SPANS[i].first, y0, x0 + BUTTON_SPANS[i].second, y0 + TOOLBAR_HEIGHT);
  // At 760 pixels or more the search field sits beside the buttons, starting 22 pixels after the
  // last one ends at 510. Narrower pages put it on a second line and push the table top down from
  // 52 to 91.
  const bool one_line = w >= MODS_WIDE_TOOLBAR_MIN_WIDTH;
  L.search = one_line ? rect(x0 + 532.f, y0, x1, y0 + TOOLBAR_HEIGHT) : rect(x0, y0 + 42.f, x1, y0 + 77.f);
  L.table_top = y0 + (one_line ? 52.f : 91.f);
  // The table ends 32 pixels above the page bottom; the 23-pixel footer below it leaves a 9-pixel
  // gap.
  L.table_bottom = y1 - 32.f;
  // Column offsets switch at 700 pixels. For w = 800, the name header runs 108 to 570, category
  // 570 to 690 and size 698 to 788; for w = 600, they run 84 to 428, 428 to 514 and 522 to 588.
  const bool wide = w >= MODS_WIDE_COLUMNS_MIN_WIDTH;
  const float tt = L.table_top, hb = tt + HEADER_HEIGHT;
  L.header_switch = rect(x0 + 13.f, tt, x0 + 103.f, hb);
  L.switch_left = x0 + 38.f;
  L.switch_right = x0 + 63.f;
  L.header_name = rect(x0 + (wide ? 108.f : 84.f), tt, x0 + w - (wide ? 230.f : 172.f), hb);
  L.icon_left = x0 + (wide ? 108.f : 84.f);
  L.text_left = x0 + (wide ? 155.f : 131.f);
  L.text_right = x0 + w - (wide ? 250.f : 192.f);
  L.category_left = x0 + w - (wide ? 230.f : 172.f);
  L.category_right = x0 + w - (wide ? 110.f : 86.f);
  L.header_category = rect(L.category_left, tt, L.category_right, hb);
  L.size_left = x0 + w - (wide ? 102.f : 78.f);
  L.size_right = x0 + w - 12.f;
  L.header_size = rect(L.size_left, tt, L.size_right, hb);
  L.empty_message = rect(x0 + 17.f, tt + 45.f, x1 - 17.f, tt + 77.f);
  // Rows sit one pixel inside the table border, from the header band's bottom downward.
  L.rows = rect(x0 + 1.f, hb, x1 - 1.f, L.table_bottom - 1.f);
  L.footer = rect(x0, y1 - FOOTER_HEIGHT, x1, y1);
  return L;
}

// Trims and lowercases the query once. An empty query keeps every index; otherwise a mod matches
// if the query is a substring of its lowercased name, category, description or file name, so "
// Map " searches for "map".
std::vector<std::size_t> filter_optional_mods(const std::vector<OptionalMod>& mods, std::string_view search) {
  const std::string query = unicode_lower(trim_unicode_white_space(search));
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < mods.size(); ++i) {
    const OptionalMod& m = mods[i];
    if (query.empty()) {
      out.push_back(i);
      continue;
    }
    for (const std::string* field : {&m.name, &m.category, &m.description, &m.file_name}) {
      if (unicode_lower(*field).find(query) != std::string::npos) {
        out.push_back(i);
        // Stops at the first matching field, so each mod is listed at most once.
        break;
      }
    }
  }
  return out;
}

// The downloading text takes precedence, then a dash when there is no size. Sizes below 1024 show
// whole bytes, below 1048576 KiB with one decimal, and MiB above that: 1536 gives 1.5 KiB and
// 5242880 gives 5.0 MiB.
std::string mod_size_text(const std::optional<std::uint64_t>& size, bool downloading) {
  if (downloading) return std::string(DOWNLOADING_TEXT);
  if (!size) return std::string(NO_SIZE_TEXT);
  if (*size < 1024) return fmt::format(fmt::runtime(BYTES_TEXT), *size);
  if (*size < 1048576) return fmt::format(fmt::runtime(KIB_TEXT), static_cast<double>(*size) / 1024.0);
  return fmt::format(fmt::runtime(MIB_TEXT), static_cast<double>(*size) / 1048576.0);
}

// Returns the first alphanumeric character of the name in upper case; a name with none gets
// NO_LETTER.
std::string mod_icon_letter(std::string_view name) {
  const std::string first = first_alphanumeric(name);
  if (first.empty()) return std::string(NO_LETTER);
  return to_upper_utf8(first);
}

// Formats the counts with FOOTER_TEXT and appends the status after FOOTER_SEPARATOR when one is
// given.
std::string mods_footer_text(std::size_t shown, std::size_t total, std::size_t enabled,
                             const std::optional<std::string>& status) {
  std::string text = fmt::format(fmt::runtime(FOOTER_TEXT), shown, total, enabled);
  if (status) {
    text += FOOTER_SEPARATOR;
    text += *status;
  }
  return text;
}

// A total of zero means the pack has no optional mods; otherwise the table is empty because of the
// search.
std::string_view mods_empty_text(std::size_t total) { return total == 0 ? NO_MODS_TEXT : NOTHING_FOUND_TEXT; }

void show_mods_page(FrameServices& services, Rect page, Color32 accent, PackState& state) {
  // An empty page rectangle draws nothing and handles nothing, including the icon load.
  if (page.empty()) return;
  const ThemePalette& p = current_palette();
  const ModsPageLayout L = mods_page_layout(page);

  // 1-2. The toolbar, acted on at once so the rest of the frame sees the result.
  const std::size_t enabled_before = count_enabled(state.optional_mods);
  // Enable all is offered only while some mod is off, and disable all only while some mod is on.
  const bool enable_possible = enabled_before < state.optional_mods.size();
  const std::array<std::pair<std::string_view, bool>, 4> buttons{
      {{MODS_OPEN_FOLDER, true}, {MODS_REFRESH, true}, {MODS_ENABLE_ALL, enable_possible}, {MODS_DISABLE_ALL, enabled_before > 0}}};
  // clicked stays -1 when no button was pressed, and apply_toolbar ignores it then.
  int clicked = -1;
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (mods_tab_button(L.buttons[i].min, L.buttons[i].max, buttons[i].first, buttons[i].second, accent))
      clicked = static_cast<int>(i);
  apply_toolbar(services, state, clicked);

  // 3-5. Icons, search, the filtered list.
  drive_icon_load(services, state);
  // The field edits state.search directly, so the filter below sees this frame's typing.
  draw_search_field(L.search, state.search);
  const std::vector<std::size_t> shown = filter_optional_mods(state.optional_mods, state.search);

  // 6-7. The table, then the switched row.
  if (auto toggle = draw_table(L, state, shown, accent); toggle && *toggle < state.optional_mods.size())
    toggle_optional_mod(state, *toggle, !state.optional_mods[*toggle].enabled);

  // 8. The footer, counted after the switch.
  paint_text_in_rect(ImGui::GetWindowDrawList(), L.footer.min, L.footer.max,
                     mods_footer_text(shown.size(), state.optional_mods.size(), count_enabled(state.optional_mods),
                                      state.manifest_error),
                     GameFont::FiveV2, 12.f, p.text_muted);
}

}  // namespace kelvoran::ui
