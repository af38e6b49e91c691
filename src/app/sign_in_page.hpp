// The sign-in screens (Login and Register): the back link, the form or the
// registration panel, the help row, and the two-factor card while that step
// is open. The screen keeps no state of its own: it reads and writes the
// sign-in members of LauncherApp, and what a frame asks for is collected in
// AuthActions and applied once the screen is drawn.
#pragma once

#include "app/design/color.hpp"
#include "app/main_window.hpp"
#include "app/two_factor.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kelvoran::ui {

inline constexpr std::string_view SIGN_IN_HEADING = "Вход в аккаунт";
inline constexpr std::string_view LOGIN_CAPTION = "Логин или никнейм";
inline constexpr std::string_view PASSWORD_CAPTION = "Пароль";
inline constexpr std::string_view SIGN_IN_BUTTON = "Войти";
inline constexpr std::string_view SIGNING_IN_BUTTON = "Вход…";
inline constexpr std::string_view CREATE_ACCOUNT_LINK = "Создать аккаунт";
inline constexpr std::string_view REGISTER_TEXT = "Регистрация проходит на сайте Kelvoran.";
inline constexpr std::string_view OPEN_REGISTRATION_BUTTON = "Открыть регистрацию";
inline constexpr std::string_view BACK_TO_SIGN_IN = "‹  Ко входу";
inline constexpr std::string_view BACK_TO_LIBRARY = "‹  В библиотеку";
inline constexpr std::string_view COMMUNITY_LINK = "Сообщество";
inline constexpr std::string_view HELP_LINK = "Помощь";
inline constexpr std::string_view REGISTER_PATH = "/user/register";
inline constexpr std::string_view AUTH_SUBMIT_SALT = "auth-submit";
inline constexpr Color32 SIGN_IN_ERROR_COLOUR = Color32::hex(0xef4444);

// Where the screen's elements go in the content area below the title bar.
struct AuthLayout {
  float split = 0;       // the artwork panel starts here
  float form_width = 0;  // W
  Rect back_link, form, help_row;
};
AuthLayout auth_layout(Rect content);

// What the sign-in screens asked for in one frame.
struct AuthActions {
  std::optional<Page> go_to;
  std::optional<std::string> open_address;
  bool submit = false;
  TwoFactorFlags two_factor;
};

// The back link shows on Register, or with a remembered account, or in preview mode.
bool back_link_shown(Page page, bool account_remembered, bool preview_mode);
std::string_view back_link_label(bool register_page);
// No request running, a login with something besides white space, a password.
bool can_submit(bool signing_in, std::string_view login, std::string_view password);

// Page change, browser, sign-in submit, then the two-factor card's cancel and confirm.
void apply_auth_actions(LauncherApp& app, FrameServices& services, AuthActions& actions);

void draw_auth_back_link(bool register_page, Page page, bool two_factor_pending, bool signing_in, Color32 accent,
                         AuthActions& actions);
void draw_login_form(LauncherApp& app, bool register_page, Color32 accent, float width, Color32 text,
                     Color32 text_muted, AuthActions& actions);
void draw_help_links(bool two_factor_pending, AuthActions& actions);

// The back link, the form and the help row, each in a child area of its own
// rectangle, the two-factor card while that step is open, then the actions.
void draw_sign_in_screen(LauncherApp& app, FrameServices& services, Rect content, Color32 accent);

}  // namespace kelvoran::ui
