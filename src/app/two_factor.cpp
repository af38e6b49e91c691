#include "app/two_factor.hpp"

#include "app/design/theme.hpp"
#include "app/design/ui_memory.hpp"
#include "app/design/widgets.hpp"
#include "app/fonts.hpp"
#include "app/main_window.hpp"
#include "launcher/launcher_app.hpp"
#include "launcher/starters.hpp"
#include "util/text_helpers.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstddef>

namespace kelvoran::ui {
namespace {

constexpr std::string_view WARNING_TEMPLATE = "⚠️ {}";
constexpr float BUTTON_GAP = 12.f;
constexpr float BUTTON_MIN_HEIGHT = 42.f;
constexpr float CODE_FIELD_WIDTH = 220.f;
constexpr float CODE_FONT_SIZE = 22.f;
// The card has room for six lines of a server's text above the code field; more scroll.
constexpr std::size_t WARNING_VISIBLE_LINES = 6;

std::string_view default_family() { return game_font_name(GameFont::Rus); }

void space(float h) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + h); }

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressedMap(key, true); }

void centred_text(std::string_view text, float size, Color32 colour, std::size_t max_lines) {
  wrapped_text_label(text, default_family(), size, colour, ImGui::GetContentRegionAvail().x, max_lines, true);
}

// What the code field remembers between frames.
struct CodeFieldMemory {
  std::string shown;    // the code as the field last showed it
  int drawn_frame = -2;  // the toolkit's frame in which it was last drawn
};

// The code field, centred. It takes the keyboard focus when the card opens and
// when a wrong code has emptied it; asked for every frame, the focus would
// take the press of a button away before its release.
void code_field(std::string& code) {
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, (avail - CODE_FIELD_WIDTH) * 0.5f));
  ImGui::PushID("two-factor-code");
  const ImGuiID id = ImGui::GetID("##code");
  CodeFieldMemory& memory = ui_memory().get_or<CodeFieldMemory>(id);
  const bool opened = memory.drawn_frame != ImGui::GetFrameCount() - 1;
  const bool emptied = code.empty() && !memory.shown.empty();
  // Emptied from outside (a failed code) while it is being edited: the field
  // lets go of its own copy of the text, so it shows the empty code again.
  if (memory.shown != code && ImGui::GetActiveID() == id) ImGui::ClearActiveID();
  FontScope font(MONOSPACE, CODE_FONT_SIZE);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.f, 8.f));
  ImGui::SetNextItemWidth(CODE_FIELD_WIDTH);
  if (opened || emptied) ImGui::SetKeyboardFocusHere();
  const std::string placeholder(TWO_FACTOR_PLACEHOLDER);
  ImGui::InputTextWithHint("##code", placeholder.c_str(), &code);
  ImGui::PopStyleVar();
  ui_memory().log_widget({id, WidgetKind::TextField, placeholder, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                          region_enabled(), ImGui::IsItemActive() && ui_memory().window_focused()});
  memory.shown = code;
  memory.drawn_frame = ImGui::GetFrameCount();
  ImGui::PopID();
}

}  // namespace

Rect two_factor_card_rect(Rect content) {
  const ImVec2 c = centre_of(content);
  return {ImVec2(c.x - TWO_FACTOR_CARD_WIDTH * 0.5f, c.y - TWO_FACTOR_CARD_HEIGHT * 0.5f),
          ImVec2(c.x + TWO_FACTOR_CARD_WIDTH * 0.5f, c.y + TWO_FACTOR_CARD_HEIGHT * 0.5f)};
}

Rect two_factor_content_rect(Rect content) {
  Rect r = two_factor_card_rect(content);
  r.min.x += TWO_FACTOR_CARD_INSET, r.min.y += TWO_FACTOR_CARD_INSET;
  r.max.x -= TWO_FACTOR_CARD_INSET, r.max.y -= TWO_FACTOR_CARD_INSET;
  return r;
}

bool two_factor_confirm_enabled(bool signing_in, std::string_view code) {
  return !signing_in && !keep_digits(code).empty();
}

std::string_view two_factor_confirm_label(bool signing_in) {
  return signing_in ? TWO_FACTOR_CHECKING : TWO_FACTOR_CONFIRM;
}

std::string two_factor_warning(std::string_view error) { return fmt::format(fmt::runtime(WARNING_TEMPLATE), error); }

void apply_two_factor_flags(LauncherApp& app, TwoFactorFlags flags) {
  if (flags.cancel) {
    // A request already sent still lands: its answer is applied when it arrives.
    app.two_factor_pending = false;
    app.two_factor_code.clear();
    app.last_error.reset();
    app.signing_in = false;
  }
  if (flags.confirm) start_two_factor(app);
}

void draw_two_factor_card(LauncherApp& app, Rect content, Color32 accent, TwoFactorFlags& flags) {
  if (!usable_rect(content.min, content.max)) return;
  const ThemePalette& p = current_palette();
  // A child area of its own: it is drawn after, and takes the pointer from,
  // the sign-in screen's areas underneath.
  ImGui::SetCursorScreenPos(content.min);
  const ImGuiWindowFlags area_flags =
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground;
  if (ImGui::BeginChild("two-factor-veil", ImVec2(content.width(), content.height()), false, area_flags)) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(content.min, content.max, to_imgui(TWO_FACTOR_DIM));
    const Rect card = two_factor_card_rect(content);
    dl->AddRectFilled(card.min, card.max, to_imgui(p.window));
    dl->AddRect(card.min, card.max, to_imgui(accent), 0.f, 0, 1.5f);
    const Rect inner = two_factor_content_rect(content);
    ImGui::SetCursorScreenPos(inner.min);
    if (ImGui::BeginChild("two-factor", ImVec2(inner.width(), inner.height()), false, area_flags))
      two_factor_overlay(app, p.widget, p.text_muted, accent, flags);
    ImGui::EndChild();
  }
  ImGui::EndChild();
}

void two_factor_overlay(LauncherApp& app, Color32 widget, Color32 text_muted, Color32 accent, TwoFactorFlags& flags) {
  draw_two_factor_screen(app, widget, text_muted, accent, flags);
}

void draw_two_factor_screen(LauncherApp& app, Color32 widget, Color32 text_muted, Color32 accent,
                            TwoFactorFlags& flags) {
  space(4.f);
  // White is written for the dark card; a light theme's card needs it adapted.
  centred_text(TWO_FACTOR_HEADING, 18.f, current_palette().adapt_colour(TWO_FACTOR_WHITE), 1);
  space(4.f);
  centred_text(TWO_FACTOR_EXPLANATION, 12.f, text_muted, 4);
  space(14.f);
  if (app.last_error) {
    scrolling_text_label("two-factor-warning", two_factor_warning(*app.last_error), default_family(), 12.f,
                         TWO_FACTOR_WARNING, ImGui::GetContentRegionAvail().x, WARNING_VISIBLE_LINES, true);
    space(6.f);
  }
  code_field(app.two_factor_code);
  space(16.f);
  // Escape and Enter count wherever the keyboard focus is; Escape only when
  // nothing lies over the card (the pack properties window, for one).
  const bool escape = key_pressed(ImGuiKey_Escape) && escape_layer(app) == EscapeLayer::Page;
  const bool enter = key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter);
  draw_two_factor_form(widget, text_muted, accent, enter, app.two_factor_code, app.signing_in, flags);
  if (escape) flags.cancel = true;
}

void draw_two_factor_form(Color32 widget, Color32 text_muted, Color32 accent, bool enter, std::string_view code,
                          bool signing_in, TwoFactorFlags& flags) {
  const float w = std::max(1.f, (ImGui::GetContentRegionAvail().x - BUTTON_GAP) * 0.5f);
  ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(text_muted));
  const Response cancel =
      add_outlined_button({TWO_FACTOR_CANCEL, default_family(), 14.f, ImVec2(w, BUTTON_MIN_HEIGHT), widget}, true,
                          accent);
  ImGui::PopStyleColor();
  ImGui::SameLine(0.f, BUTTON_GAP);
  const bool confirm_enabled = two_factor_confirm_enabled(signing_in, code);
  ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(TWO_FACTOR_WHITE));
  const Response confirm = add_outlined_button(
      {two_factor_confirm_label(signing_in), default_family(), 14.f, ImVec2(w, BUTTON_MIN_HEIGHT), accent},
      confirm_enabled, accent);
  ImGui::PopStyleColor();
  if (cancel.clicked) flags.cancel = true;
  if (confirm.clicked || (enter && confirm_enabled)) flags.confirm = true;
}

}  // namespace kelvoran::ui
