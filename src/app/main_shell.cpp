/*
 * Draws the launcher's main frame: the top bar with navigation, the download mirror picker and the
 * account card; the pack sidebar on the library and mods pages; and the content area of the
 * current page. Most clicks are gathered in a FrameActions value, which draw_main_shell applies
 * with apply_frame_actions after the top bar, after the sidebar and at the end. A page switch from
 * the top bar therefore already decides the sidebar and content of the same frame. A PackWave of
 * the app can hand over a pack pick through wave.advance before the content is drawn, and is
 * painted over everything last.
 */
#include "app/main_shell.hpp"

#include "app/account_page.hpp"
#include "app/artwork.hpp"
#include "app/profile_editor.hpp"
#include "app/design/interaction.hpp"
#include "app/design/pack_wave.hpp"
#include "app/design/painters.hpp"
#include "app/design/theme.hpp"
#include "app/design/tooltip.hpp"
#include "app/design/ui_memory.hpp"
#include "app/design/widgets.hpp"
#include "app/fonts.hpp"
#include "app/home_page.hpp"
#include "app/mods_page.hpp"
#include "core/community.hpp"
#include "launcher/launcher_app.hpp"
#include "net/gateway.hpp"
#include "launcher/pack_state.hpp"
#include "util/text_case.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdint>
#include <optional>

namespace kelvoran::ui {
namespace {

// x and width are offsets from the bar's left edge.
struct NavItem {
  std::string_view label;
  float x, width;
  std::string_view tip_title, tip_text;
};
// The index is the item's kind in draw_nav_items: 0 goes to the library, 1 opens the site and 2
// goes to mods, so the order matters.
constexpr std::array<NavItem, 3> NAV_ITEMS{{
    {"ГЛАВНОЕ", 12.f, 120.f, "Главное", "Вернуться в библиотеку сборок"},
    {"САЙТ", 140.f, 84.f, "Сайт", "Перейти на сайт Kelvoran"},
    {"МОДЫ", 232.f, 88.f, "Моды", "Управлять дополнительными модами сборки"},
}};

constexpr std::string_view MIRROR_LABEL = "Сервер загрузки";
constexpr std::string_view MIRROR_TIP = "Выбрать зеркало для загрузки файлов";
constexpr std::string_view MIRROR_CAPTION = "СЕРВЕР ЗАГРУЗКИ";
constexpr std::string_view MIRROR_POPUP = "download-mirror-popup";
constexpr Color32 MIRROR_FILL = Color32::hex(0x363042);

constexpr std::string_view PACKS_HEADER = "СБОРКИ";
constexpr std::string_view JOIN_TEXT = "ПРИСОЕДИНЯЙСЯ";
constexpr std::string_view COMMUNITY_LABEL = "Сообщество Discord";
constexpr std::string_view COMMUNITY_TIP_TITLE = "Сообщество";
constexpr std::string_view COMMUNITY_TIP_TEXT = "Открыть Discord-сервер Kelvoran";
constexpr std::string_view COMMUNITY_CAPTION = "СООБЩЕСТВО";

constexpr std::string_view MODS_TITLE = "Дополнительные моды";
constexpr std::string_view NO_PACK_SELECTED = "Сборка не выбрана";

// The clipper uses ROW_HEIGHT + ROW_SPACING = 60 px as the row pitch, so both must match what each
// row and the pushed item spacing take up.
constexpr float ROW_HEIGHT = 58.f;
constexpr float ROW_SPACING = 2.f;

ImU32 col(Color32 c) { return to_imgui(c); }

// Widens the texture's id through uintptr_t into ImGui's opaque texture handle.
ImTextureID texture_id(const Texture& t) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(t.id())); }

// Hashes a suffix with the widget's ID as seed, giving separate animation keys per widget, such as
// "hover" and "active".
ImGuiID sub_id(ImGuiID base, std::string_view what) { return ImHashStr(what.data(), what.size(), base); }

void draw_nav_items(LauncherApp& app, Rect bar, FrameActions& actions) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Items are 46 px tall and centred in the bar; a 70 px bar puts their top 12 px down.
  const float top = bar.min.y + (bar.height() - 46.f) * 0.5f;
  const SizedFont f = find_font(GameFont::FiveV2, 17.f);
  for (int kind = 0; kind < static_cast<int>(NAV_ITEMS.size()); ++kind) {
    const NavItem& item = NAV_ITEMS[static_cast<std::size_t>(kind)];
    const ImVec2 min(bar.min.x + item.x, top), max(bar.min.x + item.x + item.width, top + 46.f);
    Response r = interact_hotspot(min, max, "nav", kind, item.label);
    minecraft_tooltip(r, item.tip_title, item.tip_text);
    // Only library and mods have an active state; the site item is never shown as active.
    const bool active = (kind == 0 && app.page == Page::Library) || (kind == 2 && app.page == Page::Mods);
    // A faded item (under the news reader) is not clickable and shows no hover.
    const float hover = animate_bool(sub_id(r.id, "hover"), r.hovered && r.enabled, HOVER_FADE_SECONDS);
    const float act = animate_bool(sub_id(r.id, "active"), active, 0.18f);
    // The label colour runs from muted to accent by the strongest of hover fade, active fade and
    // 0.4 for keyboard focus.
    const float t = std::max({hover, act, r.has_focus ? 0.4f : 0.f});
    const Color32 label_colour = mix_linear(p.text_muted, p.accent, t);
    const float cx = (min.x + max.x) * 0.5f;
    paint_text_centred(dl, f, ImVec2(cx, (min.y + max.y) * 0.5f), item.label, label_colour);
    // The underline is 0.65 to 1.0 of the label width as u goes from 0 to 1. A hover alone gives u
    // = 0.7, so 0.895 of the width. It is 3 px tall, from 38 to 41 px below the item's top.
    const float u = std::max({act, 0.7f * hover, r.has_focus ? 0.3f : 0.f});
    if (u > 0.f) {
      const float lw = f.font->CalcTextSizeA(f.size, FLT_MAX, 0.f, item.label.data(),
                                             item.label.data() + item.label.size())
                           .x *
                       (0.65f + 0.35f * u);
      dl->AddRectFilled(ImVec2(cx - lw * 0.5f, min.y + 38.f), ImVec2(cx + lw * 0.5f, min.y + 41.f),
                        col(scale_bytes(p.accent, u)));
    }
    if (r.clicked) {
      if (kind == 0)
        actions.go_to = Page::Library;
      else if (kind == 1)
        actions.open_address = site_address("");
      else
        actions.mods_button = true;
    }
  }
}

// The popup memory of the picker: a press outside the open popup closes it
// before the picker sees the click, which must then not open it again.
struct MirrorPopupMemory {
  // Whether the popup was open after the previous frame's picker, read to notice that it has just
  // closed.
  bool open_last_frame = false;
  // Set when the press that closed the popup landed on the picker itself; the click that follows
  // must then not reopen it.
  bool closed_by_press = false;
};

void mirror_menu(float min_width, int mirror_index, Color32 accent, FrameActions& actions) {
  // A popup at least 155 px wide, or as wide as the picker once the window padding is added on
  // both sides.
  ImGui::Dummy(ImVec2(std::max(min_width, 155.f), 0.f));
  for (int row = 0; row < 2; ++row) {
    // The caller passes 0 or 2, so row 0 is selected for 0 and row 1 for 2.
    const bool selected = mirror_index == row * 2;
    const bool clicked = ImGui::Selectable(MIRROR_NAMES[row].data(), selected);
    // A Response is built by hand, so the widget log and the hover outline treat each Selectable
    // like the other buttons.
    Response r;
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    r.id = ImGui::GetItemID();
    r.sense = Sense::Click;
    r.hovered = ImGui::IsItemHovered();
    r.clicked = clicked;
    ui_memory().log_widget(WidgetLogEntry{r.id, WidgetKind::Button, std::string(MIRROR_NAMES[row]), r.min, r.max, true,
                                          false});
    paint_hover_outline(ImGui::GetWindowDrawList(), r, accent);
    // Row 1 asks for the EU mirror and row 0 for the other one.
    if (clicked) actions.eu_mirror = row == 1;
  }
}

void draw_mirror_picker(Rect picker, Color32 accent, FrameActions& actions) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  Response r = interact_hotspot(picker.min, picker.max, "download-mirror", MIRROR_LABEL, true);
  dl->AddRectFilled(picker.min, picker.max, col(p.adapt_colour(MIRROR_FILL)));
  paint_hover_outline(dl, r, accent);
  minecraft_tooltip(r, MIRROR_LABEL, MIRROR_TIP);
  // The current mirror is read from a shared atomic, so the picker shows whichever choice was last
  // stored.
  const bool eu = USE_EU_MIRROR.load(std::memory_order_relaxed);
  const float l = picker.min.x, t = picker.min.y;
  paint_text_in_rect(dl, ImVec2(l + 10.f, t + 6.f), ImVec2(l + 140.f, t + 23.f), MIRROR_NAMES[eu ? 1 : 0],
                     GameFont::Rus, 13.f, p.text);
  paint_text_in_rect(dl, ImVec2(l + 10.f, t + 23.f), ImVec2(l + 140.f, t + 37.f), MIRROR_CAPTION, GameFont::FiveV2, 9.f,
                     p.text_muted);
  const float cx = picker.max.x - 16.f, cy = centre_of(picker).y;
  const ImVec2 chevron[3] = {ImVec2(cx - 4.f, cy - 2.f), ImVec2(cx, cy + 2.f), ImVec2(cx + 4.f, cy - 2.f)};
  dl->AddPolyline(chevron, 3, col(p.text_muted), 0, 1.3f);

  const ImGuiID popup_id = ImGui::GetCurrentWindow()->GetID(MIRROR_POPUP.data(), MIRROR_POPUP.data() + MIRROR_POPUP.size());
  MirrorPopupMemory& mem = ui_memory().get_or<MirrorPopupMemory>(popup_id);
  const bool open_now = ImGui::IsPopupOpen(popup_id, 0);
  // Open last frame, closed now, with the button down: the current press closed the popup.
  // Remember whether it landed on the picker.
  if (mem.open_last_frame && !open_now && ImGui::IsMouseDown(ImGuiMouseButton_Left)) mem.closed_by_press = r.hovered;
  // A click closes the open popup. Otherwise it opens it, unless that same press had just closed
  // it. Either way the memory is cleared.
  if (r.clicked) {
    if (open_now)
      ImGui::ClosePopupToLevel(GImGui->BeginPopupStack.Size, true);
    else if (!mem.closed_by_press)
      ImGui::OpenPopupEx(popup_id);
    mem.closed_by_press = false;
  }
  // Released with no click: the next press starts fresh.
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Left) && !r.clicked) mem.closed_by_press = false;

  const float side = ImGui::GetStyle().WindowPadding.x;
  ImGui::SetNextWindowPos(ImVec2(picker.min.x, picker.max.y));
  // Placed just under the picker. The minimum width leaves room for the window padding on both
  // sides.
  ImGui::SetNextWindowSizeConstraints(ImVec2(picker.width() - 2.f * side, 0.f), ImVec2(FLT_MAX, FLT_MAX));
  bool open = ImGui::BeginPopupEx(popup_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                                ImGuiWindowFlags_NoSavedSettings);
  if (open) {
    mirror_menu(picker.width() - 2.f * side, eu ? 2 : 0, accent, actions);
    ImGui::EndPopup();
  }
  // Read after BeginPopupEx, so the next frame can tell whether a press closed the popup.
  mem.open_last_frame = ImGui::IsPopupOpen(popup_id, 0);
}

void draw_top_bar(LauncherApp& app, Rect bar, Color32 accent, FrameActions& actions) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(bar.min, bar.max, col(p.faint_bg));
  dl->AddRectFilled(ImVec2(bar.min.x, bar.max.y - 1.f), bar.max, col(p.border));
  draw_nav_items(app, bar, actions);
  // The account card is 196 × 44 px, 24 px from the bar's right edge. The mirror picker is 163 px
  // wide and ends 14 px before it.
  const float card_left = bar.max.x - 220.f;
  const float card_top = bar.min.y + (bar.height() - 44.f) * 0.5f;
  draw_account_card(app, Rect{ImVec2(card_left, card_top), ImVec2(card_left + 196.f, card_top + 44.f)}, actions);
  draw_mirror_picker(Rect{ImVec2(card_left - 177.f, card_top), ImVec2(card_left - 14.f, card_top + 44.f)}, accent,
                     actions);
}

void paint_pack_icon(ImDrawList* dl, const LauncherApp& app, const ProfileItemDto& pack, ImVec2 min) {
  const ThemePalette& p = current_palette();
  const ImVec2 max(min.x + 36.f, min.y + 36.f);
  // The server's icon, else the built-in artwork for the pack's id, else the letter.
  std::optional<Texture> artwork;
  const Texture* tex = nullptr;
  if (auto it = app.pack_icons.find(pack.name); it != app.pack_icons.end() && it->second) tex = &it->second;
  if (!tex && (artwork = pack_artwork(app, pack.name)) && *artwork) tex = &*artwork;
  if (tex && tex->width() > 0 && tex->height() > 0) {
    // Scaled to fit a 36 px square while keeping its aspect: 64 × 32 gives s = 0.5625, so 36 × 18,
    // centred.
    const float s = std::min(36.f / tex->width(), 36.f / tex->height());
    const float w = tex->width() * s, h = tex->height() * s;
    const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    dl->AddImage(texture_id(*tex), ImVec2(c.x - w * 0.5f, c.y - h * 0.5f), ImVec2(c.x + w * 0.5f, c.y + h * 0.5f));
    return;
  }
  // With no usable texture, a filled square with the name's first letter is drawn.
  dl->AddRectFilled(min, max, col(p.widget));
  paint_text_centred(dl, find_font(GameFont::Dungeons, 17.f), ImVec2(min.x + 18.f, min.y + 18.f),
               pack_row_letter(pack.display_name), p.accent);
}

void draw_pack_row(const LauncherApp& app, std::size_t i, FrameActions& actions) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ProfileItemDto& pack = app.packs[i];
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  // The Dummy reserves the row before any early return, so every row advances the list by the
  // pitch the clipper assumes.
  ImGui::Dummy(ImVec2(w, ROW_HEIGHT));
  const ImVec2 min(at.x + 10.f, at.y), max(at.x + w - 10.f, at.y + ROW_HEIGHT);
  if (!usable_rect(min, max)) return;
  // The row index scopes the hotspot's ID, so two packs with the same name still get separate IDs.
  ImGui::PushID(static_cast<int>(i));
  Response r = interact_hotspot(min, max, pack.name, pack.display_name, true);
  ImGui::PopID();
  minecraft_tooltip(r, pack.display_name, pack.description ? std::string_view(*pack.description) : std::string_view{});
  const float h = animate_bool(sub_id(r.id, "row-hover"), r.hovered && r.enabled, HOVER_FADE_SECONDS);
  const bool selected = i == app.selected_pack_index;

  const Color32 base = selected ? mix_linear(p.surface, p.accent_soft, 0.32f) : mix_linear(p.faint_bg, p.window, 0.78f);
  const Color32 face = mix_linear(base, WHITE, 0.018f);
  const float k0 = selected ? 0.42f : 0.10f, k1 = selected ? 0.16f : 0.24f;
  const Color32 edge = mix_linear(p.border, p.text_muted, k0 + k1 * h);
  const Color32 outer = p.is_light ? p.border : p.background;
  const Color32 shade = p.is_light ? p.border : p.extreme_bg;

  // A bevel in layers: the outer fill, a 2 px inset shade, then the face, which stops 5 px above
  // the bottom to leave a shaded lip. Top and left edges use the edge colour, the right edge the
  // shade.
  dl->AddRectFilled(min, max, col(outer));
  dl->AddRectFilled(ImVec2(min.x + 2.f, min.y + 2.f), ImVec2(max.x - 2.f, max.y - 2.f), col(shade));
  const ImVec2 fmin(min.x + 2.f, min.y + 2.f), fmax(max.x - 2.f, max.y - 5.f);
  dl->AddRectFilled(fmin, fmax, col(mix_linear(face, p.widget, 0.33f * h)));
  dl->AddRectFilled(fmin, ImVec2(fmax.x, fmin.y + 2.f), col(edge));
  dl->AddRectFilled(ImVec2(fmin.x, fmin.y + 2.f), ImVec2(fmin.x + 2.f, fmax.y), col(edge));
  dl->AddRectFilled(ImVec2(fmax.x - 2.f, fmin.y + 2.f), fmax, col(shade));
  const float fcy = (fmin.y + fmax.y) * 0.5f;
  // A selected row gets a 3 × 22 px accent bar at its left, centred on the face.
  if (selected) dl->AddRectFilled(ImVec2(fmin.x + 3.f, fcy - 11.f), ImVec2(fmin.x + 6.f, fcy + 11.f), col(p.accent));
  if (r.has_focus) dl->AddRect(ImVec2(min.x + 1.f, min.y + 1.f), ImVec2(max.x - 1.f, max.y - 1.f), col(p.accent));

  paint_pack_icon(dl, app, pack, ImVec2(fmin.x + 13.f, fcy - 18.f));
  paint_text_in_rect(dl, ImVec2(fmin.x + 59.f, fmin.y), ImVec2(fmax.x - 8.f, fmax.y), pack_row_title(pack.display_name),
                     GameFont::Dungeons, 14.f, selected ? p.text : mix_linear(p.text, p.text_muted, 0.12f));
  // The click is only recorded; draw_main_shell applies it with the other actions.
  if (r.clicked) actions.clicked_pack = i;
}

void draw_sidebar(LauncherApp& app, FrameServices& services, Rect bar, Color32 accent, FrameActions& actions) {
  (void)services;
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(bar.min, bar.max, col(p.surface));
  dl->AddRectFilled(ImVec2(bar.max.x - 1.f, bar.min.y), bar.max, col(p.border));
  const float left = bar.min.x, top = bar.min.y;
  paint_text_in_rect(dl, ImVec2(left + 12.f, top + 14.f), ImVec2(left + 236.f, top + 36.f), PACKS_HEADER, GameFont::Rus,
                     11.f, p.text_muted);

  // The list runs from 52 px below the sidebar's top to 180 px above its bottom, where the footer
  // sits. It is skipped when that leaves no height.
  const ImVec2 list_min(left, top + 52.f), list_max(bar.max.x, bar.max.y - 180.f);
  if (list_max.y > list_min.y) {
    ImGui::SetCursorScreenPos(list_min);
    // Row spacing is set to ROW_SPACING, so each row's Dummy plus spacing equals the clipper's 60
    // px pitch.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, ROW_SPACING));
    if (ImGui::BeginChild("pack-list", ImVec2(list_max.x - list_min.x, list_max.y - list_min.y), false)) {
      if (app.packs.empty()) {
        ImGui::TextUnformatted(NO_PACKS_TEXT.data(), NO_PACKS_TEXT.data() + NO_PACKS_TEXT.size());
        ui_memory().log_widget(WidgetLogEntry{0, WidgetKind::Label, std::string(NO_PACKS_TEXT), ImGui::GetItemRectMin(),
                                              ImGui::GetItemRectMax(), true, false});
      } else {
        // Only the rows in view are drawn, so long lists cost little.
        ImGuiListClipper clipper;
        // The clipper takes an int, so the count is capped at INT32_MAX.
        clipper.Begin(static_cast<int>(std::min<std::size_t>(app.packs.size(), INT32_MAX)), ROW_HEIGHT + ROW_SPACING);
        while (clipper.Step())
          for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
            draw_pack_row(app, static_cast<std::size_t>(i), actions);
        clipper.End();
      }
    }
    // Called outside the if, since EndChild must follow every BeginChild whatever it returned.
    ImGui::EndChild();
    ImGui::PopStyleVar();
  }

  // The footer's top: a divider, the join caption, the 205 × 34 px community card at L + 52, a
  // second divider at L + 106 and the version label.
  const float L = bar.max.y - 180.f;
  dl->AddRectFilled(ImVec2(left + 26.f, L), ImVec2(left + 226.f, L + 1.f), col(p.border));
  paint_text_in_rect(dl, ImVec2(left + 26.f, L + 19.f), ImVec2(left + 216.f, L + 43.f), JOIN_TEXT, GameFont::FiveV2,
                     10.f, p.text_muted);
  const ImVec2 cmin(left + 26.f, L + 52.f), cmax(left + 26.f + 205.f, L + 52.f + 34.f);
  Response card = interact_hotspot(cmin, cmax, "sidebar-community", COMMUNITY_LABEL, true);
  minecraft_tooltip(card, COMMUNITY_TIP_TITLE, COMMUNITY_TIP_TEXT);
  paint_hover_outline(dl, card, accent);
  const ImVec2 bubble(cmin.x + 2.f, cmin.y + 10.f);
  dl->AddRect(bubble, ImVec2(bubble.x + 14.f, bubble.y + 11.f), col(p.text_muted), 0.f, 0, 1.3f);
  dl->AddLine(ImVec2(bubble.x, bubble.y + 11.f), ImVec2(bubble.x, bubble.y + 15.f), col(p.text_muted), 1.3f);
  paint_text_in_rect(dl, ImVec2(cmin.x + 32.f, cmin.y), ImVec2(cmin.x + 187.f, cmax.y), COMMUNITY_CAPTION,
                     GameFont::FiveV2, 13.f, p.text);
  paint_icon_polygon(dl, cmax.x - 6.f, (cmin.y + cmax.y) * 0.5f, 18.f, p.text_muted);
  if (card.clicked) actions.open_address = std::string(COMMUNITY_INVITE_URL);
  dl->AddRectFilled(ImVec2(left + 26.f, L + 106.f), ImVec2(left + 226.f, L + 107.f), col(p.border));
  paint_text_in_rect(dl, ImVec2(left + 26.f, L + 116.f), ImVec2(left + 226.f, L + 142.f), VERSION_LABEL, GameFont::Rus,
                     11.f, p.text_muted);
}

void draw_mods_frame(LauncherApp& app, FrameServices& services, Rect content, Color32 accent) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float x0 = content.min.x + 24.f, y0 = content.min.y + 18.f, W = content.width() - 48.f;
  paint_text_in_rect(dl, ImVec2(x0, y0), ImVec2(x0 + W, y0 + 32.f), MODS_TITLE, GameFont::Ten, 23.f, p.text);
  // Also guards an index past the end of the list, which counts as no pack selected.
  const bool has_pack = app.selected_pack_index < app.packs.size();
  paint_text_in_rect(dl, ImVec2(x0, y0 + 34.f), ImVec2(x0 + W, y0 + 54.f),
                     has_pack ? std::string_view(app.packs[app.selected_pack_index].display_name) : NO_PACK_SELECTED,
                     GameFont::Seven, 13.f, accent);
  if (!has_pack) return;
  // The mods page gets the scan state of the selected pack, under the 66 px header and 18 px above
  // the content's bottom.
  PackState& state = request_pack_scan(app, app.packs[app.selected_pack_index].name);
  show_mods_page(services, Rect{ImVec2(x0, y0 + 66.f), ImVec2(x0 + W, content.max.y - 18.f)}, accent, state);
}

void draw_content(LauncherApp& app, FrameServices& services, Rect content, Color32 accent, FrameActions& actions) {
  const ThemePalette& p = current_palette();
  // The panel is filled even when the rectangle is too small to hold a page.
  ImGui::GetWindowDrawList()->AddRectFilled(content.min, content.max, col(p.panel));
  if (!usable_rect(content.min, content.max)) return;
  ImGui::SetCursorScreenPos(content.min);
  if (ImGui::BeginChild("page-content", ImVec2(content.width(), content.height()), false)) {
    switch (app.page) {
      case Page::Mods: draw_mods_frame(app, services, content, accent); break;
      case Page::Library: draw_home_page(app, services, accent); break;
      case Page::Account:
        if (auto action = draw_account_page(app, content, accent)) actions.account = *action;
        break;
      case Page::ProfileEditor: {
        bool back = false;
        const ProfilePageColours colours{p.surface, p.window, p.text, p.text_muted, p.accent_soft};
        // The editor is at most 984 px wide and keeps 56 px of the content width free.
        if (auto action = draw_profile_page(app, content, std::min(content.width() - 56.f, 984.f), colours, accent, back))
          actions.profile = *action;
        if (back) actions.go_to = Page::Account;
        break;
      }
      default: break;
    }
    // Whatever lies over the editor takes Escape first; under the reader the shell takes no input.
    if (app.page == Page::ProfileEditor && region_enabled() && escape_for(app, EscapeLayer::Page)) {
      take_escape();
      actions.go_to = Page::Account;
    }
    // Leaving the editor drops its picked skin at once (any other way out: note_page_shown).
    if (app.page == Page::ProfileEditor && actions.go_to == Page::Account) drop_pending_skin(app);
  }
  ImGui::EndChild();
}

}  // namespace

std::string pack_row_title(std::string_view name) {
  // One leading NETWORK_WORD_PREFIX is removed before the name is upper-cased.
  if (name.starts_with(NETWORK_WORD_PREFIX)) name.remove_prefix(NETWORK_WORD_PREFIX.size());
  return to_upper_utf8(name);
}

std::string pack_row_letter(std::string_view name) {
  if (name.empty()) return "·";
  const unsigned char c = static_cast<unsigned char>(name[0]);
  // The sequence length is read from the lead byte: 1 below 0x80, 2 for 110xxxxx, 3 for 1110xxxx,
  // 4 for 11110xxx, and 0 for anything else. A Cyrillic lead 0xD0 gives 0xD0 >> 5 = 6, so 2 bytes.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || n > name.size()) return "\xEF\xBF\xBD";  // a broken first byte shows as the replacement mark
  // Each following byte of the sequence must have the form 10xxxxxx.
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(name[k]) & 0xC0) != 0x80) return "\xEF\xBF\xBD";
  return std::string(name.substr(0, n));
}

void draw_main_shell(LauncherApp& app, FrameServices& services, const ShellRects& rects, Color32 accent,
                     bool news_reader_open) {
  // The page at the start of the frame, compared later so the wave runs only on an unchanged page.
  const Page page_at_start = app.page;
  FrameActions actions;
  Rect content = rects.content;
  PackWave& wave = pack_wave_of(app);
  {
    // While the news reader is open the shell shows through faded and takes no input.
    DisabledRegion under_reader(news_reader_open);
    draw_top_bar(app, rects.top_bar, accent, actions);
    // A page change in the top bar is seen by the rest of this frame.
    apply_frame_actions(app, services, actions);

    // Decided after the top bar's actions are applied, so a page switched this frame already shows
    // or hides the sidebar.
    const bool with_sidebar = app.page == Page::Library || app.page == Page::Mods;
    if (with_sidebar) {
      draw_sidebar(app, services, rects.sidebar, accent, actions);
    } else {
      // Without the sidebar the content spans from the top bar's bottom to the status area's top,
      // across the full width.
      content = Rect{ImVec2(rects.top_bar.min.x, rects.top_bar.max.y), ImVec2(rects.status.max.x, rects.status.min.y)};
    }
    // Applies the sidebar's pack click and page changes before the wave and the content see them.
    apply_frame_actions(app, services, actions);
    // The wave runs only where the pick was made, on an unchanged page.
    const bool allowed = app.settings.pack_transition && !news_reader_open && app.page == page_at_start &&
                         (app.page == Page::Library || app.page == Page::Mods);
    if (auto pick = wave.advance(content, allowed)) take_pack_pick(app, *pick);

    draw_content(app, services, content, accent, actions);
  }
  // Applied after the faded region has closed, with the clicks gathered from the content.
  apply_frame_actions(app, services, actions);
  // Painted last, so the wave lies over the content.
  wave.paint(content, accent);
}

}  // namespace kelvoran::ui
