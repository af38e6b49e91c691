/*
 * Draws the sign-in and registration screen: a back link, a form and a help row, each in its own
 * fixed child area from auth_layout, plus the two-factor card while a code is awaited. The widgets
 * only fill an AuthActions, and apply_auth_actions performs it after drawing and then resets it.
 * While two-factor is pending, the back link, form and help links are disabled, and a submit is
 * refused both when it is recorded and when it is applied. While signing in, the back link and the
 * register link are disabled and can_submit refuses.
 */
#include "app/sign_in_page.hpp"

#include "app/design/game_button.hpp"
#include "app/design/theme.hpp"
#include "app/design/widgets.hpp"
#include "app/fonts.hpp"
#include "core/community.hpp"
#include "launcher/launcher_app.hpp"
#include "platform/shell_open.hpp"
#include "launcher/starters.hpp"
#include "util/unicode.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstddef>

namespace kelvoran::ui {
namespace {

constexpr float DEFAULT_FONT_SIZE = 16.f;  // the toolkit's default text size
constexpr float FORM_ITEM_SPACING = 10.f;
constexpr float ERROR_SIZE = 12.f;
// A longer server text scrolls in its box: the fields and the button keep their place.
constexpr std::size_t ERROR_VISIBLE_LINES = 4;

std::string_view default_family() { return game_font_name(GameFont::Rus); }

// Extra space before the next widget, on top of the item spacing.
void space(float h) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + h); }

// A child area over exactly the rectangle, without background or scrolling.
class Area {
 public:
  // When the rectangle is unusable no child is begun and the area tests false. Otherwise the
  // destructor calls EndChild even if BeginChild returned false, as ImGui requires. Copying is
  // deleted so that EndChild cannot run twice.
  Area(const char* id, Rect r) {
    if (!usable_rect(r.min, r.max)) return;
    ImGui::SetCursorScreenPos(r.min);
    open_ = true;
    visible_ = ImGui::BeginChild(id, ImVec2(r.width(), r.height()), false,
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                     ImGuiWindowFlags_NoBackground);
  }
  ~Area() {
    if (open_) ImGui::EndChild();
  }
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;
  // True only when the child was begun and is visible, so the caller skips drawing into a hidden
  // area.
  explicit operator bool() const { return open_ && visible_; }

 private:
  bool open_ = false, visible_ = false;
};

bool enter_pressed() {
  // Counts key repeats, so holding Enter reports further presses.
  return ImGui::IsKeyPressedMap(ImGuiKey_Enter, true) || ImGui::IsKeyPressedMap(ImGuiKey_KeyPadEnter, true);
}

// The field after styled_text_field has keyboard focus or gave it up this frame.
bool field_focused_or_left() { return ImGui::IsItemActive() || ImGui::IsItemDeactivated(); }

// The server error from last_error is shown above the fields except while two-factor is pending.
// Enter submits only when one of the fields is focused or gave up focus this frame, so Enter is
// still caught when the field lets go of focus in the same frame.
void draw_login_mode(LauncherApp& app, Color32 accent, float width, Color32 text_muted, AuthActions& actions) {
  text_label(SIGN_IN_HEADING, game_font_name(GameFont::Ten), 32.f, accent);
  space(16.f);
  if (app.last_error && !app.two_factor_pending) {
    scrolling_text_label("sign-in-error", *app.last_error, default_family(), ERROR_SIZE, SIGN_IN_ERROR_COLOUR, width,
                         ERROR_VISIBLE_LINES, false);
    space(6.f);
  }
  text_label(LOGIN_CAPTION, game_font_name(GameFont::FiveV2), 13.f, accent);
  styled_text_field(app.login_input, width, false, {}, LOGIN_CAPTION);
  bool field_focus = field_focused_or_left();
  space(8.f);
  text_label(PASSWORD_CAPTION, game_font_name(GameFont::FiveV2), 13.f, text_muted);
  styled_text_field(app.password_input, width, true, {}, PASSWORD_CAPTION);
  // The call comes before the || so it always runs. It has to be queried right after the password
  // field because it reads the last item.
  field_focus = field_focused_or_left() || field_focus;
  space(16.f);

  const bool ready = can_submit(app.signing_in, app.login_input, app.password_input);
  const bool form_enabled = !app.two_factor_pending;
  const bool enter = enter_pressed();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  Response button = game_button(at, ImVec2(at.x + width, at.y + 52.f), AUTH_SUBMIT_SALT,
                                app.signing_in ? SIGNING_IN_BUTTON : SIGN_IN_BUTTON, form_enabled && ready,
                                GameButtonTone::CompactBlue, accent);
  // Reserves the button's 52 px in the layout, so the spacing and the link that follow come below
  // it.
  ImGui::ItemSize(ImVec2(width, 52.f));
  const bool triggered = button.clicked || (enter && field_focus);
  // Rechecks readiness and two-factor, because Enter can trigger even when the button is disabled.
  if (ready && triggered && !app.two_factor_pending) actions.submit = true;
  space(14.f);

  ImGui::BeginDisabled(app.signing_in || app.two_factor_pending);
  if (text_link(CREATE_ACCOUNT_LINK, game_font_name(GameFont::FiveV2), 13.f, current_palette().text).clicked)
    actions.go_to = Page::Register;
  ImGui::EndDisabled();
}

void draw_register_mode(LauncherApp& app, Color32 accent, float width, Color32 text, AuthActions& actions) {
  text_label(CREATE_ACCOUNT_LINK, game_font_name(GameFont::Ten), 32.f, accent);
  space(14.f);
  wrapped_text_label(REGISTER_TEXT, default_family(), DEFAULT_FONT_SIZE, text, width, 4, false);
  space(16.f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  Response button = game_button(at, ImVec2(at.x + width, at.y + 52.f), AUTH_SUBMIT_SALT, OPEN_REGISTRATION_BUTTON,
                                !app.two_factor_pending, GameButtonTone::CompactBlue, accent);
  ImGui::ItemSize(ImVec2(width, 52.f));
  // The registration page opens in the browser through apply_auth_actions, which ignores a
  // failure.
  if (button.clicked) actions.open_address = site_address(REGISTER_PATH);
}

}  // namespace

// The form sits in the left 57% of the content. Its width is the split minus 112 px, capped at
// 500, and it is centred in that part, 188 px above and 212 px below the middle. For example,
// content 1000 px wide from x=0 gives split 570, width min(458, 500) = 458, and the form spans 56
// to 514.
AuthLayout auth_layout(Rect c) {
  AuthLayout l;
  const float left = c.min.x, top = c.min.y, bottom = c.max.y;
  l.split = left + 0.57f * c.width();
  l.form_width = std::min(l.split - left - 112.f, 500.f);
  l.back_link = {ImVec2(left + 26.f, top + 20.f), ImVec2(left + 216.f, top + 56.f)};
  const float cx_left = (left + l.split) * 0.5f, cy = (top + bottom) * 0.5f;
  l.form = {ImVec2(cx_left - l.form_width * 0.5f, cy - 188.f), ImVec2(cx_left + l.form_width * 0.5f, cy + 212.f)};
  l.help_row = {ImVec2(left + 26.f, bottom - 50.f), ImVec2(l.split, bottom)};
  return l;
}

bool back_link_shown(Page page, bool account_remembered, bool preview_mode) {
  // Shown on the register page to get back to sign-in, or when there is a library to return to: a
  // saved account or preview mode.
  return page == Page::Register || account_remembered || preview_mode;
}

std::string_view back_link_label(bool register_page) { return register_page ? BACK_TO_SIGN_IN : BACK_TO_LIBRARY; }

bool can_submit(bool signing_in, std::string_view login, std::string_view password) {
  // The login must keep a character after Unicode trimming; the password is taken as is, so only
  // an empty one fails.
  return !signing_in && !trim_unicode_white_space(login).empty() && !password.empty();
}

// Clearing `a` at the end keeps a recorded action from repeating in a later frame.
void apply_auth_actions(LauncherApp& app, FrameServices& services, AuthActions& a) {
  if (a.go_to) app.page = *a.go_to;
  // Opening a page in the browser may fail; nothing is shown then.
  if (a.open_address) (void)services.shell.open_address(*a.open_address);
  if (a.submit && !app.two_factor_pending) start_sign_in(app);
  apply_two_factor_flags(app, a.two_factor);
  a = AuthActions{};
}

void draw_auth_back_link(bool register_page, Page page, bool two_factor_pending, bool signing_in, Color32 accent,
                         AuthActions& actions) {
  ButtonLook look{back_link_label(register_page), default_family(), DEFAULT_FONT_SIZE, ImVec2(0, 0), std::nullopt};
  if (add_outlined_button(look, !two_factor_pending && !signing_in, accent).clicked)
    actions.go_to = page == Page::Register ? Page::Login : Page::Library;
}

void draw_login_form(LauncherApp& app, bool register_page, Color32 accent, float width, Color32 text,
                     Color32 text_muted, AuthActions& actions) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, FORM_ITEM_SPACING));
  // Disables the whole form while two-factor is pending, on top of the per-widget checks.
  ImGui::BeginDisabled(app.two_factor_pending);
  if (register_page)
    draw_register_mode(app, accent, width, text, actions);
  else
    draw_login_mode(app, accent, width, text_muted, actions);
  ImGui::EndDisabled();
  ImGui::PopStyleVar();
}

void draw_help_links(bool two_factor_pending, AuthActions& actions) {
  const Color32 link = theme_visuals(current_palette()).hyperlink;
  ImGui::BeginDisabled(two_factor_pending);
  // If both links report a click, the later one overwrites open_address and only one page opens.
  if (text_link(COMMUNITY_LINK, default_family(), DEFAULT_FONT_SIZE, link).clicked)
    actions.open_address = std::string(COMMUNITY_INVITE_URL);
  ImGui::SameLine(0.f, ImGui::GetStyle().ItemSpacing.x + 12.f);
  if (text_link(HELP_LINK, default_family(), DEFAULT_FONT_SIZE, link).clicked)
    actions.open_address = site_address(SUPPORT_PATH);
  ImGui::EndDisabled();
}

void draw_sign_in_screen(LauncherApp& app, FrameServices& services, Rect content, Color32 accent) {
  const ThemePalette& p = current_palette();
  const AuthLayout l = auth_layout(content);
  const bool register_page = app.page == Page::Register;
  AuthActions actions;
  if (back_link_shown(app.page, app.settings.saved_user.has_value(), app.preview_mode)) {
    if (Area area{"auth-back-link", l.back_link})
      draw_auth_back_link(register_page, app.page, app.two_factor_pending, app.signing_in, accent, actions);
  }
  if (Area area{"auth-form", l.form})
    draw_login_form(app, register_page, accent, l.form_width, p.text, p.text_muted, actions);
  if (Area area{"auth-help", l.help_row}) draw_help_links(app.two_factor_pending, actions);
  // The card is drawn after the areas so it lies on top. Its results go into actions.two_factor
  // and are applied with the rest.
  if (app.two_factor_pending) draw_two_factor_card(app, content, accent, actions.two_factor);
  apply_auth_actions(app, services, actions);
}

}  // namespace kelvoran::ui
