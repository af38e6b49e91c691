/*
 * Draws one frame of the launcher's main window and routes it by page. The frame first fixes which
 * layer owns Escape, then claims the resize grips and draws the title bar into a FrameActions
 * record. apply_frame_actions applies that record at once, so a page picked in the bar is the one
 * routed this same frame. Sign-in, registration and settings skip the shell and apply any pending
 * pack pick directly; all other pages go through the main shell, then the status line, then the
 * news reader on top when it is open.
 */
#include "app/main_window.hpp"

#include "app/design/interaction.hpp"
#include "app/design/pack_wave.hpp"
#include "app/design/painters.hpp"
#include "app/design/resize_zones.hpp"
#include "app/design/theme.hpp"
#include "app/design/tooltip.hpp"
#include "app/design/ui_memory.hpp"
#include "app/design/widgets.hpp"
#include "app/fonts.hpp"
#include "app/main_shell.hpp"
#include "app/news_reader.hpp"
#include "app/pack_properties.hpp"
#include "app/profile_editor.hpp"
#include "app/settings_page.hpp"
#include "app/sign_in_page.hpp"
#include "launcher/launcher_app.hpp"
#include "net/gateway.hpp"
#include "launcher/pack_state.hpp"
#include "platform/shell_open.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>

namespace kelvoran::ui {
namespace {

constexpr std::string_view UPDATING_TEXT = "Обновление лаунчера…";
// Filled with percent, speed and status: 42.3, 1.234 and "x" give "Загрузка 42%  •  1.23 МБ/с  •
// x".
constexpr std::string_view DOWNLOAD_TEMPLATE = "Загрузка {:.0f}%  •  {:.2f} МБ/с  •  {}";
constexpr std::string_view PREPARING_TEXT = "Подготовка клиента…";
constexpr std::string_view FINISHED_TEXT = "Загрузки завершены";
constexpr std::string_view IDLE_TEXT = "Нет активных загрузок";

// The salt names the hotspot and also picks the icon and what a click does ("settings" or anything
// else). Offset is measured from the bar's left edge, and width is the hotspot's width. The label
// goes to the hotspot and tooltip, while the caption is the painted text.
struct HeaderButton {
  std::string_view salt, label, caption;
  float offset, width;
  std::string_view tip;
};
constexpr std::array<HeaderButton, 2> HEADER_BUTTONS{{
    {"settings", "Настройки", "НАСТРОЙКИ", 238.f, 130.f, "Открыть общие настройки лаунчера"},
    {"help", "Помощь", "ПОМОЩЬ", 390.f, 103.f, "Открыть страницу поддержки Kelvoran"},
}};

constexpr std::string_view MINIMIZE_LABEL = "Свернуть";
constexpr std::string_view MAXIMIZE_LABEL = "Развернуть";
constexpr std::string_view RESTORE_LABEL = "Восстановить";
constexpr std::string_view CLOSE_LABEL = "Закрыть";
constexpr std::string_view MINIMIZE_GLYPH = "—";

// One unwrapped line (FLT_MAX width, no wrapping) at the given font's own size, not ImGui's
// current font.
ImVec2 text_size(const SizedFont& f, std::string_view text) {
  return f.font->CalcTextSizeA(f.size, FLT_MAX, 0.f, text.data(), text.data() + text.size());
}


// Each hotspot spans y0+5..y0+31, and its icon is centred 17 px in at y0+18. Icon and caption
// share one colour that fades from muted to full text on hover.
void draw_header_buttons(LauncherApp& app, Rect bar, FrameActions& actions) {
  (void)app;
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float y0 = bar.min.y, cy = y0 + 18.f;
  for (const HeaderButton& b : HEADER_BUTTONS) {
    const float x = bar.min.x + b.offset;
    Response r = interact_hotspot(ImVec2(x, y0 + 5.f), ImVec2(x + b.width, y0 + 31.f), b.salt, b.label, true);
    minecraft_tooltip(r, b.label, b.tip);
    // Keyed by the hotspot id, so each button fades on its own.
    const float t = animate_bool(r.id, r.hovered, HOVER_FADE_SECONDS);
    const Color32 colour = mix_linear(p.text_muted, p.text, t);
    if (r.has_focus)
      dl->AddRect(ImVec2(r.min.x + 1.f, r.min.y + 1.f), ImVec2(r.max.x - 1.f, r.max.y - 1.f), to_imgui(p.accent));
    if (b.salt == "settings") {
      paint_sliders_icon(dl, x + 17.f, cy, colour);
    } else {
      // The help icon: a 15 px square with a 2 px stroke and a centred "?".
      dl->AddRect(ImVec2(x + 17.f - 7.5f, cy - 7.5f), ImVec2(x + 17.f + 7.5f, cy + 7.5f), to_imgui(colour), 0.f, 0,
                  2.f);
      paint_text_centred(dl, find_font(GameFont::FiveV2, 11.f), ImVec2(x + 17.f, cy), "?", colour);
    }
    // The caption starts 35 px in, after the icon, and is fitted to the rest of the hotspot.
    paint_text_in_rect(dl, ImVec2(x + 35.f, y0 + 5.f), ImVec2(x + b.width, y0 + 31.f), b.caption, GameFont::FiveV2,
                       10.f, colour);
    if (r.clicked) {
      if (b.salt == "settings")
        actions.settings_button = true;
      else
        actions.open_address = site_address(SUPPORT_PATH);
    }
  }
}

// The drag zone is claimed after the buttons on it, so that they keep the hover.
void draw_drag_zone(FrameServices& services, Rect bar, FrameActions& actions) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Starts 5 px down like the button hotspots and stops WINDOW_BUTTONS_WIDTH short of the right
  // edge, so the window buttons never start a drag.
  ImRect zone(ImVec2(bar.min.x, bar.min.y + 5.f), ImVec2(bar.max.x - WINDOW_BUTTONS_WIDTH, bar.max.y));
  zone.ClipWithFull(window->ClipRect);
  if (zone.GetWidth() <= 0.f || zone.GetHeight() <= 0.f) return;
  const ImGuiID id = window->GetID("title-drag");
  // A clipped item is not registered, and then no press or drag is read.
  if (!ImGui::ItemAdd(zone, id)) return;
  bool hovered = false, held = false;
  // PressedOnClick makes `held` true from the mouse-down itself.
  ImGui::ButtonBehavior(zone, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
  // Returning here keeps the same press from also starting a move.
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    actions.toggle_maximize = true;
    return;
  }
  // A move needs a 1 px drag and never starts while maximized.
  if (held && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 1.f) && !services.window.is_maximized())
    actions.begin_move = true;
}

void draw_title_bar(LauncherApp& app, FrameServices& services, Rect bar, Color32 accent, FrameActions& actions) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(bar.min, bar.max, to_imgui(p.background));
  paint_text_in_rect(dl, ImVec2(bar.min.x + 16.f, bar.min.y), ImVec2(bar.min.x + 231.f, bar.min.y + 36.f),
                     WINDOW_HEADING, GameFont::FiveV2, 14.f, p.text_muted);
  // Header buttons are hidden over the news reader and on the sign-in pages; the window buttons
  // and drag zone are always drawn.
  if (!app.news_reader && !is_auth_page(app.page)) draw_header_buttons(app, bar, actions);
  draw_window_buttons(services, bar, accent, actions);
  draw_drag_zone(services, bar, actions);
}

// Pages without the wave apply a pending pick at once.
void advance_transition_without_animation(LauncherApp& app, Rect window) {
  PackWave& wave = pack_wave_of(app);
  // A pick the wave hands back goes through take_pack_pick, which selects it or resets the wave.
  if (auto pick = wave.advance(window, false)) take_pack_pick(app, *pick);
  wave.paint(window, current_palette().accent);
}

void draw_auth_page(LauncherApp& app, FrameServices& services, Rect area, Color32 accent) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(area.min, area.max, to_imgui(p.extreme_bg));
  // The art covers the right 43%: an area from x 0 to 1000 puts it at 570..1000.
  const float split = area.min.x + 0.57f * area.width();
  ImRect art(ImVec2(split, area.min.y), area.max);
  art.ClipWithFull(ImGui::GetCurrentWindow()->ClipRect);
  if (art.GetWidth() > 0.f && art.GetHeight() > 0.f) {
    // The cover photo is optional; the veil is drawn either way.
    if (app.news_cover_texture) paint_image_cover(dl, art.Min, art.Max, app.news_cover_texture);
    // (28, 24, 34) at 125 of 255, straight alpha, premultiplied here.
    const Color32 veil{static_cast<std::uint8_t>(28 * 125 / 255.f + 0.5f),
                       static_cast<std::uint8_t>(24 * 125 / 255.f + 0.5f),
                       static_cast<std::uint8_t>(34 * 125 / 255.f + 0.5f), 125};
    dl->AddRectFilled(art.Min, art.Max, to_imgui(p.adapt_colour(veil)));
    if (app.logo_texture && app.logo_texture.width() > 0 && app.logo_texture.height() > 0) {
      // Fits the logo into a 116×130 box keeping its aspect: a 232×130 logo gives s = min(0.5, 1)
      // = 0.5, drawn 116×65.
      const float s = std::min(116.f / app.logo_texture.width(), 130.f / app.logo_texture.height());
      const ImVec2 c = art.GetCenter();
      const float w = app.logo_texture.width() * s, h = app.logo_texture.height() * s;
      dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(app.logo_texture.id())),
                   ImVec2(c.x - w * 0.5f, c.y - h * 0.5f), ImVec2(c.x + w * 0.5f, c.y + h * 0.5f));
    }
  }
  // The form is drawn last, over the background and the art.
  draw_sign_in_screen(app, services, area, accent);
}

}  // namespace

// Centred on the measured size, so long text spills past both sides evenly.
void paint_text_centred(ImDrawList* dl, const SizedFont& f, ImVec2 centre, std::string_view text, Color32 colour) {
  ImVec2 sz = text_size(f, text);
  dl->AddText(f.font, f.size, ImVec2(centre.x - sz.x * 0.5f, centre.y - sz.y * 0.5f), to_imgui(colour), text.data(),
              text.data() + text.size());
}

// Window 0,0–1280,720 gives title 0..36, shell top 36..108, sidebar x 0..248 by y 108..676, page
// content x 248..1280, and status 676..720. Settings skips the shell but keeps the status line.
MainWindowRegions main_window_regions(Rect w) {
  const float x0 = w.min.x, y0 = w.min.y, x1 = w.max.x, y1 = w.max.y;
  MainWindowRegions r;
  r.title_bar = {ImVec2(x0, y0), ImVec2(x1, y0 + TITLE_BAR_HEIGHT)};
  r.content_area = {ImVec2(x0, y0 + TITLE_BAR_HEIGHT), ImVec2(x1, y1)};
  r.settings_area = {ImVec2(x0, y0 + TITLE_BAR_HEIGHT), ImVec2(x1, y1 - STATUS_LINE_HEIGHT)};
  r.shell_top = {ImVec2(x0, y0 + TITLE_BAR_HEIGHT), ImVec2(x1, y0 + TITLE_BAR_HEIGHT + TOP_BAR_HEIGHT)};
  r.sidebar = {ImVec2(x0, y0 + TITLE_BAR_HEIGHT + TOP_BAR_HEIGHT), ImVec2(x0 + SIDEBAR_WIDTH, y1 - STATUS_LINE_HEIGHT)};
  r.page_content = {ImVec2(x0 + SIDEBAR_WIDTH, y0 + TITLE_BAR_HEIGHT + TOP_BAR_HEIGHT),
                    ImVec2(x1, y1 - STATUS_LINE_HEIGHT)};
  r.status_line = {ImVec2(x0, y1 - STATUS_LINE_HEIGHT), ImVec2(x1, y1)};
  return r;
}

bool is_auth_page(Page page) { return page == Page::Login || page == Page::Register; }
bool is_shell_page(Page page) {
  return page == Page::Library || page == Page::Mods || page == Page::Account || page == Page::ProfileEditor;
}

std::string_view page_title(Page page) {
  switch (page) {
    case Page::Library: return "Библиотека";
    case Page::Settings: return "Настройки";
    case Page::Mods: return "Моды";
    case Page::Account: return "Аккаунт";
    case Page::ProfileEditor: return "Профиль";
    case Page::Login: return "Вход";
    case Page::Register: return "Регистрация";
  }
  // Reached only for a value outside the listed pages.
  return "";
}

// By priority: launcher update (its own status text if any), client preparation, finished, last
// message, idle.
std::string download_status_text(const LauncherApp& app) {
  if (app.updating_launcher) return app.update_status ? *app.update_status : std::string(UPDATING_TEXT);
  if (app.preparing_client) {
    // A zero file total means the counts are not known yet, so the preparing text is shown instead
    // of figures.
    if (app.progress.files_total != 0)
      return fmt::format(fmt::runtime(DOWNLOAD_TEMPLATE), app.progress.percent, app.progress.speed_mb_per_s,
                         app.progress.status);
    return std::string(PREPARING_TEXT);
  }
  if (app.progress.finished) return std::string(FINISHED_TEXT);
  if (app.progress.last_message) return *app.progress.last_message;
  return std::string(IDLE_TEXT);
}

// Uses the first entry of site_bases_in_mirror_order.
std::string site_address(std::string_view path) { return site_bases_in_mirror_order()[0] + std::string(path); }

void take_pack_pick(LauncherApp& app, const std::string& pack_id) {
  // On success the wave is left running to show the change.
  if (app.select_pack(pack_id)) return;
  // Gone from the list or already selected: the transition has nothing to show.
  PackWave& wave = pack_wave_of(app);
  wave.phase = wave_phase::Idle{};
  wave.pending.reset();
}

// Window commands come first, then the page switches. go_to runs after the settings toggle and
// overrides it in the same frame.
void apply_frame_actions(LauncherApp& app, FrameServices& services, FrameActions& a) {
  if (a.window) {
    switch (*a.window) {
      case WindowAction::Minimize: services.window.minimize(); break;
      case WindowAction::Maximize: services.window.set_maximized(true); break;
      case WindowAction::Restore: services.window.set_maximized(false); break;
      case WindowAction::Close: services.window.close(); break;
    }
  }
  // Toggling maximize wins over a move. The drag zone returns after a double click, so it never
  // sets both flags.
  if (a.toggle_maximize)
    services.window.set_maximized(!services.window.is_maximized());
  else if (a.begin_move)
    services.window.begin_move();
  // The settings button toggles. Leaving settings returns to the library; entering resets the
  // section and notice.
  if (a.settings_button) {
    if (app.page == Page::Settings) {
      app.page = Page::Library;
    } else {
      app.settings_section = 0;
      app.settings_notice.reset();
      app.page = Page::Settings;
    }
  }
  if (a.go_to) app.page = *a.go_to;
  if (a.account) apply_account_action(app, *a.account);
  if (a.profile) apply_profile_action(app, services, *a.profile);
  if (a.mods_button) {
    // The bound check covers an empty list or no selection, and then the page opens with no pack
    // state ensured.
    if (app.selected_pack_index < app.packs.size())
      ensure_pack_state(app, app.packs[app.selected_pack_index].name, true);
    app.page = Page::Mods;
  }
  // A lone flag with no data ordered around it, so a relaxed store suffices.
  if (a.eu_mirror) USE_EU_MIRROR.store(*a.eu_mirror, std::memory_order_relaxed);
  // Opening a page in the browser may fail; nothing is shown then.
  if (a.open_address) (void)services.shell.open_address(*a.open_address);
  // An index past the list's end is ignored.
  if (a.clicked_pack && *a.clicked_pack < app.packs.size()) {
    const std::string& name = app.packs[*a.clicked_pack].name;
    const bool already = app.selected_pack_index < app.packs.size() && app.packs[app.selected_pack_index].name == name;
    PackWave& wave = pack_wave_of(app);
    if (already) {
      // The selected pack again: a transition still taking its picture is called off.
      wave.pending.reset();
      if (std::holds_alternative<wave_phase::AwaitingCapture>(wave.phase)) wave.phase = wave_phase::Idle{};
    } else {
      // A different pack is not selected here; it is queued for the wave, whose picks come back
      // through take_pack_pick.
      wave.pending = name;
    }
  }
  // Cleared so the same actions are not applied again by a later pass.
  a = FrameActions{};
}

void draw_window_buttons(FrameServices& services, Rect bar, Color32 accent, FrameActions& actions) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool maximized = services.window.is_maximized();
  const float y0 = bar.min.y;
  for (int i = 0; i < 3; ++i) {
    // Three 46 px buttons at 48 px steps: with a 150 px strip they start 0, 48 and 96 px in, and
    // the last ends 8 px short of the edge.
    const float x = bar.max.x - WINDOW_BUTTONS_WIDTH + 48.f * static_cast<float>(i);
    const std::string_view label = i == 0 ? MINIMIZE_LABEL : i == 1 ? (maximized ? RESTORE_LABEL : MAXIMIZE_LABEL)
                                                                    : CLOSE_LABEL;
    // One salt for all three; the index keeps their ids apart.
    Response r = interact_hotspot(ImVec2(x, y0 + 5.f), ImVec2(x + 46.f, y0 + 31.f), "window-button", i, label);
    minecraft_tooltip(r, label);
    paint_hover_outline(dl, r, accent);
    const float cx = x + 23.f, cy = y0 + 18.f;
    const ImU32 c = to_imgui(p.text_muted);
    if (i == 0) {
      paint_text_centred(dl, find_font(INTER_REGULAR, 18.f), ImVec2(cx, cy), MINIMIZE_GLYPH, p.text_muted);
    } else if (i == 1) {
      dl->AddRect(ImVec2(cx - 4.f, cy - 4.f), ImVec2(cx + 4.f, cy + 4.f), c, 0.f, 0, 1.2f);
      // When maximized, a line above the square suggests a second window behind it.
      if (maximized) dl->AddLine(ImVec2(cx - 2.f, cy - 6.f), ImVec2(cx + 6.f, cy - 6.f), c, 1.f);
    } else {
      dl->AddLine(ImVec2(cx - 3.5f, cy + 3.5f), ImVec2(cx + 3.5f, cy - 3.5f), c, 1.4f);
      dl->AddLine(ImVec2(cx - 3.5f, cy - 3.5f), ImVec2(cx + 3.5f, cy + 3.5f), c, 1.4f);
    }
    if (r.clicked)
      actions.window = i == 0 ? WindowAction::Minimize
                       : i == 1 ? (maximized ? WindowAction::Restore : WindowAction::Maximize)
                                : WindowAction::Close;
  }
}

void draw_download_status(const LauncherApp& app, Rect s, Color32 accent) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(s.min, s.max, to_imgui(p.background));
  dl->AddRectFilled(s.min, ImVec2(s.max.x, s.min.y + 1.f), to_imgui(p.border));
  const SizedFont f = find_font(GameFont::FiveV2, 10.f);
  // Leaves 90 px of margin and caps the text at 780 px: a 600 px line gives 510.
  const float max_w = std::min(s.width() - 90.f, 780.f);
  // Too narrow: only the background and top border are drawn.
  if (max_w <= 0.f) return;
  const std::string text = fit_text_with_ellipsis(f.font, f.size, download_status_text(app), max_w);
  const float g = text_size(f, text).x;
  const float cy = centre_of(s).y;
  // The 24 px icon and the text are centred together; gx is the group's left edge.
  const float gx = centre_of(s).x - (g + 24.f) * 0.5f;
  const float ix = gx + 6.f;
  const ImU32 c = to_imgui(accent);
  // A downward arrow (shaft and head) over an open tray, all in the accent colour.
  dl->AddLine(ImVec2(ix, cy - 7.f), ImVec2(ix, cy + 1.f), c, 1.4f);
  const ImVec2 arrow[3] = {ImVec2(ix - 3.f, cy - 2.f), ImVec2(ix, cy + 1.f), ImVec2(ix + 3.f, cy - 2.f)};
  dl->AddPolyline(arrow, 3, c, 0, 1.4f);
  const ImVec2 tray[4] = {ImVec2(ix - 6.f, cy), ImVec2(ix - 6.f, cy + 5.f), ImVec2(ix + 6.f, cy + 5.f),
                          ImVec2(ix + 6.f, cy)};
  dl->AddPolyline(tray, 4, c, 0, 1.4f);
  // The extra pixel keeps the already fitted text from being cut by rounding.
  paint_text_in_rect(dl, ImVec2(gx + 24.f, s.min.y), ImVec2(gx + 24.f + g + 1.f, s.max.y), text, GameFont::FiveV2, 10.f,
                     p.text_muted);
}

namespace {

// Key of the per-frame Escape decision in ui_memory.
constexpr ImGuiID ESCAPE_LAYER_KEY = 0x45534c01u;
struct EscapeDecision {
  // -1 never equals a real frame count, so the first ask of the first frame decides.
  int frame = -1;
  EscapeLayer layer = EscapeLayer::Page;
};

// A popup or menu was on screen in the last frame: the toolkit closes it on
// Escape as the frame starts, before any layer could tell that the key was its.
bool popup_shown_last_frame() {
  // WasActive reports whether the window was shown in the previous frame.
  for (const ImGuiWindow* w : GImGui->Windows)
    if ((w->Flags & ImGuiWindowFlags_Popup) && w->WasActive) return true;
  return false;
}

// A widget of any window had the keyboard (a field being edited) or was held
// when this frame's Escape arrived. Read from the state the frame began with:
// a field lets go on the Escape itself while it is drawn, which may come before
// the layer that asks, and the keyboard navigation lets go of a held widget as
// the frame starts.
bool widget_in_use_at_escape() { return GImGui->ActiveIdPreviousFrame != 0; }

void draw_main_window_routes(LauncherApp& app, FrameServices& services, Rect window, Color32 accent) {
  const MainWindowRegions r = main_window_regions(window);
  // Called on every route, before anything is drawn.
  note_page_shown(app);
  // The resize zones belong after the page on every route, but they paint nothing
  // and ImGui gives the hover to the first claim: claimed first, they win it over
  // the title bar and the pages under them.
  draw_resize_grips(services.window, window.min, window.max);
  FrameActions actions;
  draw_title_bar(app, services, r.title_bar, accent, actions);
  // Applied before routing, so a page switch from the title bar is drawn in this frame.
  apply_frame_actions(app, services, actions);

  if (is_auth_page(app.page)) {
    advance_transition_without_animation(app, window);
    draw_auth_page(app, services, r.content_area, accent);
    return;
  }
  // Settings uses settings_area, which spans the full width below the title bar and above the
  // status line.
  if (app.page == Page::Settings) {
    advance_transition_without_animation(app, window);
    draw_settings_page(app, services.shell, services.dialog, r.settings_area, accent);
    draw_download_status(app, r.status_line, accent);
    return;
  }
  // The shell is told whether the news reader is open, since the reader is drawn over its page
  // content afterwards.
  draw_main_shell(app, services, ShellRects{r.shell_top, r.sidebar, r.page_content, r.status_line}, accent,
                  app.news_reader.has_value());
  draw_download_status(app, r.status_line, accent);
  // Drawn last so it covers the page content, with the whole window for its own bounds.
  if (app.news_reader) draw_news_reader(app, services, window, r.page_content, accent);
}

}  // namespace

EscapeLayer escape_layer(const LauncherApp& app) {
  EscapeDecision& d = ui_memory().get_or<EscapeDecision>(ESCAPE_LAYER_KEY);
  // Later asks in the same frame get the cached layer, even after pages have opened or closed
  // something.
  if (d.frame == ImGui::GetFrameCount()) return d.layer;
  d.frame = ImGui::GetFrameCount();
  // Priority from the top: a popup or menu, the pack properties window, the news reader (counted
  // only on shell pages), then the page.
  if (popup_shown_last_frame())
    d.layer = EscapeLayer::Popup;
  else if (app.pack_properties_open)
    d.layer = EscapeLayer::PackWindow;
  else if (app.news_reader && is_shell_page(app.page))
    d.layer = EscapeLayer::NewsReader;
  else
    d.layer = EscapeLayer::Page;
  return d.layer;
}

bool escape_for(const LauncherApp& app, EscapeLayer layer) {
  // All three must hold. While a widget is in use, no layer gets this Escape.
  return escape_pending() && escape_layer(app) == layer && !widget_in_use_at_escape();
}

void draw_main_window(LauncherApp& app, FrameServices& services, Rect window, Color32 accent) {
  // Decided before the pages change what lies on top.
  (void)escape_layer(app);
  draw_main_window_routes(app, services, window, accent);
}

}  // namespace kelvoran::ui
