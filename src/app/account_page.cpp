/*
 * Builds the account side of the launcher: a small account card for the sidebar and a full account
 * page with a header card and a recent-activity card, all drawn with ImGui draw lists from a
 * read-only LauncherApp. account_state decides first between preview, signed in and guest, and
 * that choice picks the texts, the head picture and which buttons appear. Play time comes from
 * per-account, per-pack statistics in the settings, plus the seconds of the running session, and
 * account_activity sums, filters and orders it before any drawing. The drawing functions leave the
 * app unchanged and report clicks as a page to go to or an AccountAction, which the caller later
 * hands to apply_account_action.
 */
#include "app/account_page.hpp"

#include "app/artwork.hpp"
#include "app/design/interaction.hpp"
#include "app/design/painters.hpp"
#include "app/design/theme.hpp"
#include "app/design/tooltip.hpp"
#include "app/design/ui_memory.hpp"
#include "app/design/widgets.hpp"
#include "app/fonts.hpp"
#include "app/profile_editor.hpp"
#include "core/playtime.hpp"
#include "launcher/launcher_app.hpp"
#include "util/text_helpers.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <limits>
#include <map>

namespace kelvoran::ui {
namespace {

// Card texts for each account state; account_card_texts picks one label and one hint from these by
// state.
constexpr std::string_view PREVIEW_LABEL = "ТЕСТОВЫЙ АККАУНТ";
constexpr std::string_view SIGNED_IN_LABEL = "ЛИЧНЫЙ КАБИНЕТ";
constexpr std::string_view GUEST_LABEL = "ВОЙТИ В АККАУНТ";
constexpr std::string_view PREVIEW_HINT = "Открыть тестовый профиль";
constexpr std::string_view SIGNED_IN_HINT = "Открыть профиль в лаунчере";
constexpr std::string_view GUEST_HINT = "Войти в аккаунт Kelvoran";

// Page texts; the templates with {} are filled through fmt::runtime because they are string_views,
// not compile-time format strings.
constexpr std::string_view PROFILE_SUBTITLE = "ПРОФИЛЬ KELVORAN";
constexpr std::string_view TOTAL_CAPTION = "ВРЕМЯ В ИГРЕ · ВСЕГО";
constexpr std::string_view EDIT_LABEL = "Редактировать профиль";
constexpr std::string_view PREVIEW_NOTE = "Демонстрационные данные";
constexpr std::string_view DEVICE_NOTE = "На этом устройстве";
constexpr std::string_view ACTIVITY_TITLE = "Недавняя активность";
constexpr std::string_view ACTIVITY_SUM_TEMPLATE = "{} за последние 14 дней";
constexpr std::string_view NO_ACTIVITY_TEXT = "За последние 14 дней запусков не было.";
constexpr std::string_view ROW_TOTAL_TEMPLATE = "{} всего";
constexpr std::string_view LIVE_TEXT = "В игре";
constexpr std::string_view LAST_LAUNCH_TEMPLATE = "Последний запуск {}";
constexpr std::string_view UNKNOWN_LAUNCH_TEXT = "Дата запуска неизвестна";
constexpr std::string_view LEAVE_PREVIEW_LABEL = "Выйти из тестового режима";
constexpr std::string_view SIGN_OUT_LABEL = "Выйти из аккаунта";

// Widest the page column may get, in pixels; on narrower content the column is the content width
// minus 56 px of margin.
constexpr float MAX_COLUMN = 984.f;

// Saturating add: caps at the uint64 maximum instead of wrapping, e.g. a = max - 1 and b = 5 gives
// max, so a huge stored total can never wrap round to a small one.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The demonstration rows of the preview mode: first up to three packs of the list.
std::vector<ActivityRow> preview_rows(const LauncherApp& app, std::int64_t now) {
  // Offsets and times in seconds: ago is subtracted from the current Unix time to make a
  // last-launch value.
  struct Demo {
    std::int64_t ago;
    std::uint64_t total, recent;
  };
  // Worked values: the rows were launched now, 3 days ago (259200 s) and 6 days ago (518400 s);
  // the first shows 48960 s in all (13.6 h), 19440 s of it recent. With fewer than three packs,
  // fewer rows come out, and none with an empty pack list.
  constexpr Demo DEMO[3] = {{0, 48960, 19440}, {259200, 28800, 10800}, {518400, 6600, 3300}};
  std::vector<ActivityRow> rows;
  for (std::size_t i = 0; i < std::min<std::size_t>(3, app.packs.size()); ++i)
    rows.push_back(ActivityRow{now - DEMO[i].ago, app.packs[i].name, DEMO[i].total, DEMO[i].recent, false});
  return rows;
}

// Linear search by pack name; returns the first match, or nullptr when the stored pack id is no
// longer in the list.
const ProfileItemDto* pack_named(const LauncherApp& app, std::string_view id) {
  for (const ProfileItemDto& p : app.packs)
    if (p.name == id) return &p;
  return nullptr;
}

// Null both when the key is missing and when the stored texture tests false, so callers only need
// one check before drawing.
const Texture* texture_in(const std::map<std::string, Texture>& map, const std::string& key) {
  auto it = map.find(key);
  return it != map.end() && it->second ? &it->second : nullptr;
}

// Single-line size: FLT_MAX as max width and 0 as wrap width mean the text is never wrapped.
ImVec2 text_size(const SizedFont& f, std::string_view text) {
  return f.font->CalcTextSizeA(f.size, FLT_MAX, 0.f, text.data(), text.data() + text.size());
}

// One line whose right end is at `right`, vertically centred on `cy`.
void paint_text_right(ImDrawList* dl, float right, float cy, std::string_view text, GameFont font, float size,
                      Color32 colour) {
  const SizedFont f = find_font(font, size);
  // Example: right = 500 and a text 80 px wide and 16 px high at cy = 30 is drawn from (420, 22).
  const ImVec2 sz = text_size(f, text);
  dl->AddText(f.font, f.size, ImVec2(right - sz.x, cy - sz.y * 0.5f), to_imgui(colour), text.data(),
              text.data() + text.size());
}

// Hashes the name with the widget id as seed, so each widget gets its own animation id that cannot
// clash with another widget's.
ImGuiID sub_id(ImGuiID base, std::string_view what) { return ImHashStr(what.data(), what.size(), base); }

// Forgets the saved user, marks the settings as signed out and clears every piece of login,
// two-factor, skin and chat state, so the login page opens empty.
void sign_out(LauncherApp& app) {
  app.settings.saved_user.reset();
  app.settings.signed_out = true;
  (void)save_settings(app.settings);  // the sign-out in memory stands either way
  app.login_input.clear();
  app.password_input.clear();
  app.two_factor_code.clear();
  app.two_factor_pending = false;
  app.signing_in = false;
  app.last_error.reset();
  app.skin_head_texture.reset();
  app.pending_skin_head.reset();
  app.chat.profile.reset();
  app.page = Page::Login;
}

// Draws one 78 px activity row: a cover (background, icon or pack artwork), the pack name, the
// total play time and the status line.
void draw_activity_row(const LauncherApp& app, ImDrawList* dl, const ActivityRow& row, ImVec2 min, ImVec2 max) {
  const ThemePalette& p = current_palette();
  const float left = min.x - 12.f;  // the column's left edge
  // Cover box of 148 x 62 px, 20 px from the column edge and 8 px below the row top.
  const ImVec2 cover(left + 20.f, min.y + 8.f), cover_max(cover.x + 148.f, cover.y + 62.f);
  dl->AddRectFilled(cover, cover_max, to_imgui(p.widget));
  const Texture* background = texture_in(app.pack_backgrounds, row.pack_id);
  const Texture* icon = texture_in(app.pack_icons, row.pack_id);
  if (background) {
    paint_image_cover(dl, cover, cover_max, *background);
    if (icon) {
      // With a background, the icon becomes a 27 px badge in the bottom-left corner with a 2 px
      // frame in the surface colour, so it stands out from the picture.
      dl->AddRect(ImVec2(cover.x + 4.f + 1.f, cover.y + 27.f + 1.f), ImVec2(cover.x + 35.f - 1.f, cover.y + 58.f - 1.f),
                  to_imgui(p.surface), 0.f, 0, 2.f);
      paint_image_fit(dl, ImVec2(cover.x + 6.f, cover.y + 29.f), ImVec2(cover.x + 33.f, cover.y + 56.f), *icon);
    }
  } else if (icon) {
    // Without a background, the icon fills the cover minus a 6 px margin; with neither texture,
    // built-in artwork is tried, but only for a pack still in the list.
    paint_image_fit(dl, ImVec2(cover.x + 6.f, cover.y + 6.f), ImVec2(cover_max.x - 6.f, cover_max.y - 6.f), *icon);
  } else if (pack_named(app, row.pack_id)) {
    if (auto art = pack_artwork(app, row.pack_id))
      paint_image_fit(dl, ImVec2(cover.x + 6.f, cover.y + 6.f), ImVec2(cover_max.x - 6.f, cover_max.y - 6.f), *art);
  }
  const ProfileItemDto* pack = pack_named(app, row.pack_id);
  // Full column width, undoing the 12 px inset that the caller applied to both row edges.
  const float W = (max.x + 12.f) - left;
  // The name ends 233 px before the right edge, leaving room for the right-aligned total and
  // status texts; a pack no longer listed shows its raw id.
  paint_text_in_rect(dl, ImVec2(left + 184.f, min.y + 16.f), ImVec2(left + W - 233.f, min.y + 42.f),
                     pack ? std::string_view(pack->display_name) : std::string_view(row.pack_id), GameFont::Seven, 16.f,
                     p.text);
  paint_text_right(dl, max.x - 14.f, min.y + 22.f, fmt::format(fmt::runtime(ROW_TOTAL_TEMPLATE), format_playtime(row.total)),
                   GameFont::Seven, 15.f, p.text);
  paint_text_right(dl, max.x - 14.f, min.y + 51.f, activity_status_text(row), GameFont::Seven, 13.f,
                   row.live ? p.accent : p.text_muted);
  // Records the row as a label under the shown name, so the UI memory finds it the way the user
  // sees it.
  ui_memory().log_widget(WidgetLogEntry{0, WidgetKind::Label, pack ? pack->display_name : row.pack_id, min, max, true,
                                        false});
}

}  // namespace

// Preview mode wins over a saved user: a signed-in user who enters preview is shown as the preview
// account.
AccountState account_state(const LauncherApp& app) {
  if (app.preview_mode) return AccountState::Preview;
  return app.settings.saved_user ? AccountState::SignedIn : AccountState::Guest;
}

AccountCardTexts account_card_texts(const LauncherApp& app) {
  switch (account_state(app)) {
    case AccountState::Preview: return {std::string(PREVIEW_NICKNAME), PREVIEW_LABEL, PREVIEW_HINT};
    case AccountState::SignedIn: return {app.settings.saved_user->name, SIGNED_IN_LABEL, SIGNED_IN_HINT};
    // Breaks out to the guest return below, which also covers any value the switch does not name.
    case AccountState::Guest: break;
  }
  return {std::string(GUEST_NAME), GUEST_LABEL, GUEST_HINT};
}

// Builds one row from a pack's stored statistics; while the pack is live, the running session's
// seconds count towards both the total and the recent sum.
ActivityRow activity_rows(const std::string& pack_id, const AccountPackStats& stats, std::int64_t today, bool live,
                          std::uint64_t live_seconds) {
  ActivityRow row;
  row.pack_id = pack_id;
  row.live = live;
  const std::uint64_t extra = live ? live_seconds : 0;
  row.total = add_sat(stats.total.total_playtime_secs, extra);
  std::uint64_t recent = 0;
  // playtime_by_day is ordered by day number, so lower_bound starts at the oldest day in the
  // window and the loop stops after today; with today = 100 and a window of N days it adds days
  // 101 - N up to 100.
  for (auto it = stats.playtime_by_day.lower_bound(today - (ACTIVITY_DAYS - 1));
       it != stats.playtime_by_day.end() && it->first <= today; ++it)
    recent = add_sat(recent, it->second);
  row.recent = add_sat(recent, extra);
  row.last_launch = stats.total.last_launch_time;
  return row;
}

// Rows come from the demo data in preview mode, from the signed-in user's statistics otherwise,
// and are empty for a guest or a user without statistics.
AccountActivity account_activity(const LauncherApp& app, std::int64_t now_unix,
                                 std::chrono::steady_clock::time_point now) {
  AccountActivity out;
  const std::int64_t today = day_number(now_unix);
  std::vector<ActivityRow> rows;
  if (app.preview_mode) {
    rows = preview_rows(app, now_unix);
  } else if (const auto& user = app.settings.saved_user) {
    auto entry = app.settings.account_profile_stats.find(user->uuid);
    if (entry != app.settings.account_profile_stats.end()) {
      const PlaySession& session = app.play_session;
      std::uint64_t live_seconds = 0;
      // Live seconds are whole seconds since playtime_mark, and stay 0 unless the game runs and
      // the mark lies in the past.
      if (app.game_running && now > app.playtime_mark)
        live_seconds = static_cast<std::uint64_t>(
            std::chrono::floor<std::chrono::seconds>(now - app.playtime_mark).count());
      for (const auto& [pack_id, stats] : entry->second) {
        // Only the pack that the running session belongs to, under the same account, is marked
        // live; the others get no extra seconds.
        const bool live = app.game_running && session.account_uuid == user->uuid && session.pack == pack_id;
        rows.push_back(activity_rows(pack_id, stats, today, live, live_seconds));
      }
    }
  }
  // Start, in Unix seconds, of the window for last launches: ACTIVITY_DAYS whole days before the
  // start of today.
  const std::int64_t window_start = today * SECONDS_PER_DAY - ACTIVITY_DAYS * SECONDS_PER_DAY;
  for (ActivityRow& row : rows) {
    out.total_sum = add_sat(out.total_sum, row.total);
    out.recent_sum = add_sat(out.recent_sum, row.recent);
    // Both sums include every row, even rows hidden here; a row is shown only if it is live, has
    // recent time or was launched inside the window.
    if (row.live || row.recent > 0 || (row.last_launch && *row.last_launch >= window_start))
      out.rows.push_back(std::move(row));
  }
  // Order: the live row first, then rows with a known last launch, newest first, and finally by
  // pack id, so rows without a launch time keep a fixed order.
  std::stable_sort(out.rows.begin(), out.rows.end(), [](const ActivityRow& a, const ActivityRow& b) {
    if (a.live != b.live) return a.live;
    if (a.last_launch.has_value() != b.last_launch.has_value()) return a.last_launch.has_value();
    if (a.last_launch && *a.last_launch != *b.last_launch) return *a.last_launch > *b.last_launch;
    return a.pack_id < b.pack_id;
  });
  return out;
}

// A date that local_date_text cannot produce falls through to the unknown-launch text, the same as
// a row with no launch time.
std::string activity_status_text(const ActivityRow& row) {
  if (row.live) return std::string(LIVE_TEXT);
  if (row.last_launch)
    if (auto date = local_date_text(*row.last_launch)) return fmt::format(fmt::runtime(LAST_LAUNCH_TEMPLATE), *date);
  return std::string(UNKNOWN_LAUNCH_TEXT);
}

void apply_account_action(LauncherApp& app, AccountAction action) {
  switch (action) {
    case AccountAction::EditProfile:
      // The pending skin and the old message are dropped, so the editor never opens with leftovers
      // from an earlier visit.
      drop_pending_skin(app);
      app.skin_message.reset();
      app.page = Page::ProfileEditor;
      break;
    case AccountAction::LeavePreview:
      app.preview_mode = false;
      app.page = Page::Library;
      break;
    case AccountAction::SignOut: sign_out(app); break;
  }
}

// Preview mode uses the preview head texture, or, when there is none, a surface square with the
// nickname's first byte; otherwise the skin head, or the guest avatar when there is no usable
// skin.
void paint_player_head(const LauncherApp& app, ImDrawList* dl, ImVec2 min, ImVec2 max, Color32 colour) {
  if (app.preview_mode) {
    if (const Texture* head = preview_head_texture(app)) {
      paint_image_fit(dl, min, max, *head);
      return;
    }
    const ThemePalette& p = current_palette();
    dl->AddRectFilled(min, max, to_imgui(p.surface));
    // Font size follows the box: a 124 px high box gives a font of about 73 px.
    const SizedFont f = find_font(GameFont::Ten, 0.59f * (max.y - min.y));
    const std::string_view initial = PREVIEW_NICKNAME.substr(0, 1);
    paint_text_centred(dl, f, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f), initial, colour);
    return;
  }
  if (app.skin_head_texture && *app.skin_head_texture)
    paint_image_fit(dl, min, max, *app.skin_head_texture);
  else
    paint_image_fit(dl, min, max, app.guest_avatar_texture);
}

// Sidebar card: a hotspot over the whole card, with a hover tint, a focus outline, the head, the
// name, the label and a chevron; a click is returned through actions.go_to.
void draw_account_card(const LauncherApp& app, Rect card, FrameActions& actions) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const AccountState state = account_state(app);
  const AccountCardTexts texts = account_card_texts(app);
  Response r = interact_hotspot(card.min, card.max, "account", texts.hint, true);
  // Hover animates from 0 to 1 only for an enabled hotspot that reacts to more than hover alone;
  // it fades over HOVER_FADE_SECONDS.
  const float hover =
      animate_bool(sub_id(r.id, "hover"), r.hovered && r.enabled && r.sense != Sense::Hover, HOVER_FADE_SECONDS);
  // The accent share of the background grows from 0.17 at rest to 0.27 at full hover.
  dl->AddRectFilled(card.min, card.max, to_imgui(mix_linear(p.faint_bg, p.accent, 0.17f + 0.10f * hover)));
  if (r.has_focus)
    dl->AddRect(ImVec2(card.min.x + 1.f, card.min.y + 1.f), ImVec2(card.max.x - 1.f, card.max.y - 1.f),
                to_imgui(p.accent));
  const float l = card.min.x, t = card.min.y;
  const ImVec2 head(l + 6.f, t + 6.f), head_max(l + 38.f, t + 38.f);
  // Guests get the guest avatar directly, while the other states go through paint_player_head for
  // preview or skin heads.
  if (state == AccountState::Guest)
    paint_image_fit(dl, head, head_max, app.guest_avatar_texture);
  else
    paint_player_head(app, dl, head, head_max, p.accent);
  paint_text_in_rect(dl, ImVec2(l + 48.f, t + 5.f), ImVec2(l + 174.f, t + 25.f), texts.name, GameFont::Rus, 15.f, p.text);
  paint_text_in_rect(dl, ImVec2(l + 48.f, t + 25.f), ImVec2(l + 174.f, t + 38.f), texts.label, GameFont::FiveV2, 9.f,
                     p.text_muted);
  const float cx = card.max.x - 14.f, cy = (card.min.y + card.max.y) * 0.5f;
  // Down chevron for guests, whose click opens login; right chevron otherwise, plus a 2 px accent
  // underline while the account or profile editor page is open.
  if (state == AccountState::Guest) {
    const ImVec2 down[3] = {ImVec2(cx - 4.f, cy - 2.f), ImVec2(cx, cy + 2.f), ImVec2(cx + 4.f, cy - 2.f)};
    dl->AddPolyline(down, 3, to_imgui(p.text_muted), 0, 1.3f);
  } else {
    const ImVec2 right[3] = {ImVec2(cx - 2.f, cy - 4.f), ImVec2(cx + 2.f, cy), ImVec2(cx - 2.f, cy + 4.f)};
    dl->AddPolyline(right, 3, to_imgui(p.text_muted), 0, 1.3f);
    if (app.page == Page::Account || app.page == Page::ProfileEditor)
      dl->AddRectFilled(ImVec2(card.min.x, card.max.y - 2.f), card.max, to_imgui(p.accent));
  }
  minecraft_tooltip(r, texts.name, texts.hint);
  if (r.clicked) actions.go_to = state == AccountState::Guest ? Page::Login : Page::Account;
}

// Draws the full page in a child window and returns the action clicked this frame, or nothing; the
// caller applies it, since app is const here.
std::optional<AccountAction> draw_account_page(const LauncherApp& app, Rect content, Color32 accent) {
  std::optional<AccountAction> action;
  // A rect with no usable area returns before any child window is opened, so no EndChild is owed.
  if (!usable_rect(content.min, content.max)) return action;
  ImGui::SetCursorScreenPos(content.min);
  // ImGui expects EndChild even when BeginChild returns false, hence the call before returning.
  if (!ImGui::BeginChild("account-page", ImVec2(content.width(), content.height()), false)) {
    ImGui::EndChild();
    return action;
  }
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const AccountState state = account_state(app);
  const AccountActivity activity = account_activity(app, app.clock.unix_seconds(), app.clock.monotonic());
  // Column centred in the content, at most MAX_COLUMN wide; e.g. content 800 px wide gives W = 744
  // and left = content.min.x + 28.
  const float W = std::min(content.width() - 56.f, MAX_COLUMN);
  const float left = content.min.x + (content.width() - W) * 0.5f;
  // Dummy sizes need a positive width even when W goes to zero or below on a tiny window.
  const float width = std::max(W, 1.f);

  // Shapes are drawn straight on the draw list, which does not move the cursor; each Dummy
  // reserves the same height, so GetCursorScreenPos gives the top of the next block and the child
  // can scroll.
  ImGui::Dummy(ImVec2(width, 28.f));
  // Header card.
  const float y0 = ImGui::GetCursorScreenPos().y;
  // Header card, 196 px high: a 3 px accent strip, a 124 px head on a widget-coloured square, the
  // name and subtitle, and on the right the total play-time box and the edit button.
  ImGui::Dummy(ImVec2(width, 196.f));
  dl->AddRectFilled(ImVec2(left, y0), ImVec2(left + W, y0 + 196.f), to_imgui(p.surface));
  dl->AddRectFilled(ImVec2(left, y0), ImVec2(left + W, y0 + 3.f), to_imgui(accent));
  dl->AddRectFilled(ImVec2(left + 20.f, y0 + 28.f), ImVec2(left + 152.f, y0 + 160.f), to_imgui(p.widget));
  paint_player_head(app, dl, ImVec2(left + 24.f, y0 + 32.f), ImVec2(left + 148.f, y0 + 156.f), accent);
  const AccountCardTexts texts = account_card_texts(app);
  paint_text_in_rect(dl, ImVec2(left + 174.f, y0 + 46.f), ImVec2(left + W - 300.f, y0 + 92.f), texts.name,
                     GameFont::Seven, 32.f, p.text);
  paint_text_in_rect(dl, ImVec2(left + 174.f, y0 + 101.f), ImVec2(left + W - 300.f, y0 + 122.f),
                     state == AccountState::Preview ? PREVIEW_LABEL : PROFILE_SUBTITLE, GameFont::FiveV2, 11.f, accent);
  const ImVec2 box(left + W - 282.f, y0 + 28.f);
  dl->AddRectFilled(box, ImVec2(box.x + 254.f, box.y + 72.f), to_imgui(p.window));
  paint_text_in_rect(dl, ImVec2(box.x + 14.f, box.y + 9.f), ImVec2(box.x + 240.f, box.y + 29.f), TOTAL_CAPTION,
                     GameFont::FiveV2, 11.f, p.text_muted);
  const std::string total_text = format_playtime(activity.total_sum);
  paint_text_in_rect(dl, ImVec2(box.x + 14.f, box.y + 33.f), ImVec2(box.x + 240.f, box.y + 63.f), total_text,
                     GameFont::Seven, 23.f, p.text);
  ui_memory().log_widget(WidgetLogEntry{0, WidgetKind::Label, total_text, ImVec2(box.x + 14.f, box.y + 33.f),
                                        ImVec2(box.x + 240.f, box.y + 63.f), true, false});
  if (animated_text_button(ImVec2(box.x, y0 + 114.f), ImVec2(box.x + 254.f, y0 + 154.f), "edit-player", EDIT_LABEL,
                           accent))
    action = AccountAction::EditProfile;
  paint_text_in_rect(dl, ImVec2(box.x, y0 + 161.f), ImVec2(box.x + 254.f, y0 + 183.f),
                     state == AccountState::Preview ? PREVIEW_NOTE : DEVICE_NOTE, GameFont::Seven, 12.f, p.text_muted);

  ImGui::Dummy(ImVec2(width, 18.f));
  // Activity card.
  const std::size_t n = activity.rows.size();
  const float top = ImGui::GetCursorScreenPos().y;
  // Card height: 134 px when empty, else a 50 px title band plus 86 px per row plus margins; 3
  // rows give 86 * 3 + 68 = 326 px.
  const float card_h = n == 0 ? 134.f : 86.f * static_cast<float>(n) + 68.f;
  ImGui::Dummy(ImVec2(width, card_h));
  dl->AddRectFilled(ImVec2(left, top), ImVec2(left + W, top + card_h), to_imgui(p.surface));
  dl->AddRectFilled(ImVec2(left, top), ImVec2(left + W, top + 50.f), to_imgui(mix_linear(p.widget, accent, 0.10f)));
  paint_text_in_rect(dl, ImVec2(left + 16.f, top), ImVec2(left + W - 314.f, top + 50.f), ACTIVITY_TITLE, GameFont::Ten,
                     19.f, p.text);
  const std::string recent_text =
      fmt::format(fmt::runtime(ACTIVITY_SUM_TEMPLATE), format_playtime(activity.recent_sum));
  paint_text_right(dl, left + W - 16.f, top + 25.f, recent_text, GameFont::Seven, 14.f, p.text);
  ui_memory().log_widget(WidgetLogEntry{0, WidgetKind::Label, recent_text, ImVec2(left + W - 314.f, top),
                                        ImVec2(left + W - 16.f, top + 50.f), true, false});
  if (n == 0) {
    paint_text_in_rect(dl, ImVec2(left + 18.f, top + 70.f), ImVec2(left + W - 18.f, top + 102.f), NO_ACTIVITY_TEXT,
                       GameFont::Seven, 15.f, p.text_muted);
    ui_memory().log_widget(WidgetLogEntry{0, WidgetKind::Label, std::string(NO_ACTIVITY_TEXT),
                                          ImVec2(left + 18.f, top + 70.f), ImVec2(left + W - 18.f, top + 102.f), true,
                                          false});
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Rows start 56 px below the card top and are 86 px apart; each is 78 px high, which leaves an
    // 8 px gap, and is inset 12 px from both sides.
    const float row_top = top + 56.f + 86.f * static_cast<float>(i);
    draw_activity_row(app, dl, activity.rows[i], ImVec2(left + 12.f, row_top), ImVec2(left + W - 12.f, row_top + 78.f));
  }

  ImGui::Dummy(ImVec2(width, 12.f));
  const float by = ImGui::GetCursorScreenPos().y;
  // Guests get no bottom button; preview offers leaving preview, a signed-in user offers sign-out,
  // both in the same 241 px slot at the right.
  if (state != AccountState::Guest) {
    const bool preview = state == AccountState::Preview;
    ImGui::Dummy(ImVec2(width, 38.f));
    if (animated_text_button(ImVec2(left + W - 241.f, by), ImVec2(left + W, by + 38.f),
                             preview ? "leave-preview" : "sign-out", preview ? LEAVE_PREVIEW_LABEL : SIGN_OUT_LABEL,
                             accent))
      action = preview ? AccountAction::LeavePreview : AccountAction::SignOut;
  }
  ImGui::Dummy(ImVec2(width, 20.f));
  ImGui::EndChild();
  return action;
}

}  // namespace kelvoran::ui
