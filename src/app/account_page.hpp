// The player's account in the main shell: the card at the right end of the
// top bar, the account page with the head, the play time and the activity of
// the last two weeks per pack, and the head avatar the card, the page and the
// profile editor share. The rows and texts are a pure model of the
// application's state; the drawing only places them.
#pragma once

#include "app/design/color.hpp"
#include "app/main_window.hpp"
#include "core/settings.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ImDrawList;

namespace kelvoran::ui {

inline constexpr std::string_view PREVIEW_NICKNAME = "Quenby";
inline constexpr std::string_view GUEST_NAME = "Гость";
inline constexpr int ACTIVITY_DAYS = 14;

enum class AccountState { Preview, SignedIn, Guest };
AccountState account_state(const LauncherApp& app);

// The card's name, the label under it and the hint of its tooltip.
struct AccountCardTexts {
  std::string name;
  std::string_view label, hint;
};
AccountCardTexts account_card_texts(const LauncherApp& app);

// One line of the activity list.
struct ActivityRow {
  std::optional<std::int64_t> last_launch;  // Unix seconds
  std::string pack_id;
  std::uint64_t total = 0;   // seconds, the running session included
  std::uint64_t recent = 0;  // seconds of the days today - 13 ... today, the running session included
  bool live = false;         // this account's game of this pack is being counted now
};

// One (pack id, statistics) entry of the account; `live_seconds` is what the
// running session of this pack has not credited yet (0 when not live).
ActivityRow activity_rows(const std::string& pack_id, const AccountPackStats& stats, std::int64_t today, bool live,
                          std::uint64_t live_seconds);

struct AccountActivity {
  std::vector<ActivityRow> rows;  // kept and sorted
  std::uint64_t total_sum = 0;    // over every row, kept or not
  std::uint64_t recent_sum = 0;
};
// The page's rows at the wall time `now_unix` and the monotonic `now`.
AccountActivity account_activity(const LauncherApp& app, std::int64_t now_unix,
                                 std::chrono::steady_clock::time_point now);

// "В игре", "Последний запуск {date}" or "Дата запуска неизвестна".
std::string activity_status_text(const ActivityRow& row);

// The current head avatar fitted into the rectangle.
void paint_player_head(const LauncherApp& app, ImDrawList* dl, ImVec2 min, ImVec2 max, Color32 colour);

// The card at (min) 196 x 44; a click goes to the account page or the sign-in page.
void draw_account_card(const LauncherApp& app, Rect card, FrameActions& actions);

// The account page in the content rectangle; its button's action, applied by the caller.
std::optional<AccountAction> draw_account_page(const LauncherApp& app, Rect content, Color32 accent);

}  // namespace kelvoran::ui
