// The two-factor card over the sign-in screen: the code of an authenticator
// app, confirm and cancel. It keeps no state of its own; the code lives in
// `LauncherApp::two_factor_code` and the step is open while
// `LauncherApp::two_factor_pending` holds.
#pragma once

#include "app/design/color.hpp"
#include "app/main_window.hpp"

#include <string>
#include <string_view>

namespace kelvoran::ui {

inline constexpr std::string_view TWO_FACTOR_HEADING = "ДВУХФАКТОРНАЯ ЗАЩИТА";
inline constexpr std::string_view TWO_FACTOR_EXPLANATION =
    "Введите 6-значный код подтверждения из приложения\nаутентификатора (Google Authenticator, Яндекс и др.)";
inline constexpr std::string_view TWO_FACTOR_PLACEHOLDER = "000 000";
inline constexpr std::string_view TWO_FACTOR_CANCEL = "Отмена";
inline constexpr std::string_view TWO_FACTOR_CONFIRM = "Подтвердить";
inline constexpr std::string_view TWO_FACTOR_CHECKING = "Проверка...";

inline constexpr float TWO_FACTOR_CARD_WIDTH = 400.f;
inline constexpr float TWO_FACTOR_CARD_HEIGHT = 320.f;
inline constexpr float TWO_FACTOR_CARD_INSET = 24.f;
inline constexpr Color32 TWO_FACTOR_DIM = Color32::black_alpha(210);
inline constexpr Color32 TWO_FACTOR_WHITE = Color32::hex(0xffffff);
inline constexpr Color32 TWO_FACTOR_WARNING = Color32::hex(0xef4444);

// What the card asked for in one frame.
struct TwoFactorFlags {
  bool cancel = false;
  bool confirm = false;
};

// The card centred on the content area's centre, and its content rectangle.
Rect two_factor_card_rect(Rect content);
Rect two_factor_content_rect(Rect content);

// The confirm button takes clicks only with a digit typed and no request running.
bool two_factor_confirm_enabled(bool signing_in, std::string_view code);
std::string_view two_factor_confirm_label(bool signing_in);
// The warning line: the sign-in's error text after the warning sign.
std::string two_factor_warning(std::string_view error);

// Cancel first, then confirm: a confirm after a cancel in the same frame finds
// the code emptied and sends nothing.
void apply_two_factor_flags(LauncherApp& app, TwoFactorFlags flags);

// The dimmed content area with the card, and the card's content, drawn over
// everything drawn before it in the current window.
void draw_two_factor_card(LauncherApp& app, Rect content, Color32 accent, TwoFactorFlags& flags);

// The card's content at the layout cursor, items centred in the available width.
void two_factor_overlay(LauncherApp& app, Color32 widget, Color32 text_muted, Color32 accent, TwoFactorFlags& flags);
void draw_two_factor_screen(LauncherApp& app, Color32 widget, Color32 text_muted, Color32 accent,
                            TwoFactorFlags& flags);
// The row of the two buttons; `enter` raises the confirm flag while confirm is enabled.
void draw_two_factor_form(Color32 widget, Color32 text_muted, Color32 accent, bool enter, std::string_view code,
                          bool signing_in, TwoFactorFlags& flags);

}  // namespace kelvoran::ui
