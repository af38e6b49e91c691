/*
 * Builds the selected pack's card on the home page in three pure steps and one drawing step.
 * pack_card_facts reads the application: the selection, the running game, the play session, the
 * cached disk facts and the stored statistics. pack_card_texts turns those facts into labels, and
 * pack_card_layout places every part from the card's corner. draw_pack_card runs all three each
 * frame but only records button clicks in PackCardActions. apply_pack_card_actions must run
 * afterwards to act on those clicks and reset them, so drawing never changes the application.
 */
#include "app/pack_card.hpp"

#include "app/design/game_button.hpp"
#include "app/design/theme.hpp"
#include "app/design/tooltip.hpp"
#include "app/design/widgets.hpp"
#include "app/pack_properties.hpp"
#include "core/project_dirs.hpp"
#include "launcher/launcher_app.hpp"
#include "launcher/pack_disk_facts.hpp"
#include "launcher/starters.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <limits>

namespace kelvoran::ui {
namespace {

// The labels, tips and statuses that pack_card_texts picks from. The templates with {} are filled
// through fmt::runtime, so a template and its argument count must agree, or formatting throws at
// run time.
constexpr std::string_view LABEL_PREPARING = "ЗАГРУЗКА…";
constexpr std::string_view LABEL_RUNNING = "В ИГРЕ";
constexpr std::string_view LABEL_DOWNLOAD = "ЗАГРУЗИТЬ";
constexpr std::string_view LABEL_PLAY = "ИГРАТЬ";
constexpr std::string_view TIP_PLAY = "Запустить Minecraft с выбранной сборкой";
constexpr std::string_view TIP_DOWNLOAD = "Загрузить файлы выбранной сборки";
constexpr std::string_view STATUS_PREPARING = "Подготовка клиента";
constexpr std::string_view STATUS_RUNNING = "Клиент запущен";
constexpr std::string_view STATUS_NO_PACK = "Выберите сборку";
constexpr std::string_view STATUS_READY = "Готово к запуску";
constexpr std::string_view STATUS_DOWNLOAD = "Требуется загрузка";
constexpr std::string_view NO_VERSION = "Версия не указана";
constexpr std::string_view NEVER_LAUNCHED = "Не запускалась";
constexpr std::string_view VERSION_WITH_MODS = "{}  /  {} {}";
constexpr std::string_view PACK_SETTINGS_TIP = "Параметры запуска, файлы и моды этой сборки";
constexpr std::string_view PLAY_TIME_LABEL = "ВРЕМЯ В ИГРЕ";
constexpr std::string_view LAST_LAUNCH_LABEL = "ПОСЛЕДНИЙ ЗАПУСК";
constexpr std::string_view SECONDS_TEMPLATE = "{} сек.";
constexpr std::string_view MINUTES_TEMPLATE = "{} мин.";
constexpr std::string_view HOURS_TEMPLATE = "{} ч. {} мин.";
constexpr std::string_view DATE_FORMAT = "{:%d.%m.%Y}";

// Shorthand for the layout's rectangles, given as left, top, right and bottom.
PaintRect rect(float x0, float y0, float x1, float y1) { return PaintRect{ImVec2(x0, y0), ImVec2(x1, y1)}; }

// Seconds of the running session not yet credited: counted from the last
// credit, so that the shown total never counts a second twice.
std::uint64_t uncredited_seconds(const LauncherApp& app, const std::string& pack) {
  // Adds nothing when no game runs, or when the session belongs to another pack or to none, since
  // an empty session optional never equals a name.
  if (!app.game_running || app.play_session.pack != pack) return 0;
  const Clock::time_point now = app.clock.monotonic();
  // A clock not past the mark gives zero; subtracting first would give a negative duration, which
  // the cast would turn into a huge unsigned count.
  if (now <= app.playtime_mark) return 0;
  // Counts whole seconds only, rounded down, so 2.7 s since the mark counts as 2.
  return static_cast<std::uint64_t>(std::chrono::floor<std::chrono::seconds>(now - app.playtime_mark).count());
}

}  // namespace

// Picks the Russian plural from the last two digits. From 11 to 19 it is always МОДОВ, so 112
// gives МОДОВ; otherwise the last digit decides, so 21 gives МОД, 23 gives МОДА, and 25 or 30
// gives МОДОВ.
std::string_view mod_count_word(std::uint64_t n) {
  if (n % 100 >= 11 && n % 100 <= 19) return "МОДОВ";
  switch (n % 10) {
    case 1: return "МОД";
    case 2:
    case 3:
    case 4: return "МОДА";
    default: return "МОДОВ";
  }
}

// Switches units at one minute and at one hour, truncating. 59 shows seconds and 60 shows 1
// minute. 3725 shows 1 hour and 125 / 60 = 2 minutes, because seconds are dropped once minutes
// show.
std::string card_playtime_text(std::uint64_t total) {
  if (total < 60) return fmt::format(fmt::runtime(SECONDS_TEMPLATE), total);
  if (total < 3600) return fmt::format(fmt::runtime(MINUTES_TEMPLATE), total / 60);
  return fmt::format(fmt::runtime(HOURS_TEMPLATE), total / 3600, total % 3600 / 60);
}

std::string last_launch_text(std::optional<std::int64_t> unix_seconds) {
  if (!unix_seconds) return std::string(NEVER_LAUNCHED);
  // Values that do not fit in time_t are read as never launched instead of being cut short by the
  // cast below.
  if (*unix_seconds > std::numeric_limits<std::time_t>::max() || *unix_seconds < std::numeric_limits<std::time_t>::min())
    return std::string(NEVER_LAUNCHED);
  try {
    // fmt::localtime throws when the system cannot convert the time, and the catch turns that into
    // the same never-launched text.
    const std::tm local = fmt::localtime(static_cast<std::time_t>(*unix_seconds));
    return fmt::format(fmt::runtime(DATE_FORMAT), local);
  } catch (const std::exception&) {
    // Beyond what the system's calendar can hold.
    return std::string(NEVER_LAUNCHED);
  }
}

PackFacts pack_card_facts(const LauncherApp& app) {
  PackFacts f;
  // An index out of range, including any index on an empty pack list, means no pack, and every
  // other field then keeps its default.
  f.has_pack = app.selected_pack_index < app.packs.size();
  if (f.has_pack) {
    const ProfileItemDto& pack = app.packs[app.selected_pack_index];
    // A running game with no pack recorded in its session counts as running for whichever pack is
    // selected, which keeps PLAY disabled on every pack while it runs.
    f.running = app.game_running && (!app.play_session.pack || *app.play_session.pack == pack.name);
    // Disk facts are read only for a pack that maps to a data folder. Otherwise the version and
    // mod counts stay empty and files_ready stays false, so an enabled card asks for a download.
    if (auto folder = game_data_path(app.settings, pack.name)) {
      const auto state = app.pack_states.find(pack.name);
      const std::uint64_t changes = state == app.pack_states.end() ? 0 : state->second.files_changes;
      // The files-change counter (0 for a pack with no state yet) lets the cache read the folder
      // again only after a change.
      const PackDiskFacts& disk = app.pack_disk_facts.facts(game_data_root(app.settings), *folder, pack.name, changes);
      f.version = disk.version;
      f.manifest_mods = disk.manifest_mods;
      f.files_ready = disk.files_ready;
      f.folder_mods = disk.folder_mods;
    }
    // The folder's mod count wins over the manifest's, which is used only when the folder has
    // none.
    f.mod_count = f.folder_mods != 0 ? f.folder_mods : f.manifest_mods;
    if (auto it = app.settings.profile_stats.find(pack.name); it != app.settings.profile_stats.end()) {
      f.play_time_secs = it->second.total_playtime_secs;
      f.last_launch = it->second.last_launch_time;
    }
    const std::uint64_t extra = uncredited_seconds(app, pack.name);
    // A saturating add: a stored total near the top of the range stays at UINT64_MAX instead of
    // wrapping round to a small number.
    f.play_time_secs = extra > UINT64_MAX - f.play_time_secs ? UINT64_MAX : f.play_time_secs + extra;
  }
  // PLAY is enabled only with a pack, no running game and no client being prepared. A download is
  // needed only when PLAY is enabled and the files are not ready.
  f.enabled = f.has_pack && !f.running && !app.preparing_client;
  f.needs_download = f.enabled && !f.files_ready;
  return f;
}

PackCardTexts pack_card_texts(const PackFacts& f, bool preparing) {
  PackCardTexts t;
  // Earlier conditions win: preparing hides running, and running hides the download case, in the
  // same order as the status line below.
  t.play_label = preparing       ? LABEL_PREPARING
                 : f.running     ? LABEL_RUNNING
                 : f.needs_download ? LABEL_DOWNLOAD
                                 : LABEL_PLAY;
  // A disabled button gets no tip.
  if (f.enabled) t.play_tip = std::string(f.files_ready ? TIP_PLAY : TIP_DOWNLOAD);
  t.status = preparing       ? STATUS_PREPARING
             : f.running     ? STATUS_RUNNING
             : !f.has_pack   ? STATUS_NO_PACK
             : f.files_ready ? STATUS_READY
                             : STATUS_DOWNLOAD;
  if (f.has_pack) {
    const std::string version = f.version ? *f.version : std::string(NO_VERSION);
    // Without mods the line is just the version. With 3 mods, VERSION_WITH_MODS puts the version,
    // then 3 and МОДА after the slashes.
    t.version_line = f.mod_count == 0
                         ? version
                         : fmt::format(fmt::runtime(VERSION_WITH_MODS), version, f.mod_count, mod_count_word(f.mod_count));
  }
  t.play_time = card_playtime_text(f.play_time_secs);
  t.last_launch = last_launch_text(f.last_launch);
  return t;
}

// Uses fixed pixel offsets from the card's corner. The wide form puts the play time and last
// launch in columns to the right of a divider. The narrow form moves them under the play button
// and stretches the status and version to the card's width.
PackCardLayout pack_card_layout(ImVec2 o, float W, float h, bool narrow) {
  const float x = o.x, y = o.y;
  PackCardLayout l;
  l.play = rect(x + 28.f, y + 24.f, x + 270.f, y + 85.f);
  // In the narrow form the settings button sits lower, under the status area. In the wide form it
  // is centred vertically, so a height of 130 gives a top at y + 42.
  const float sy = narrow ? y + 92.f : y + (h - 46.f) * 0.5f;
  l.settings = rect(x + W - 74.f, sy, x + W - 28.f, sy + 46.f);
  // In the narrow form both widths end 28 px before the right edge, level with the settings
  // button: 294 + (W - 322) = W - 28, and 309 + (W - 337) = W - 28.
  const float sw = narrow ? W - 322.f : 220.f;
  l.status = rect(x + 294.f, y + 23.f, x + 294.f + sw, y + 49.f);
  l.dot = rect(x + 294.f, y + 63.f, x + 300.f, y + 69.f);
  const float vw = narrow ? W - 337.f : 205.f;
  l.version = rect(x + 309.f, y + 54.f, x + 309.f + vw, y + 78.f);
  float c1 = x + 28.f, c2 = x + 183.f, label_y = y + 96.f, value_y = y + 115.f;
  if (!narrow) {
    l.divider = rect(x + 537.f, y + 26.f, x + 538.f, y + 80.f);
    c1 = x + 562.f;
    c2 = x + 717.f;
    label_y = y + 27.f;
    value_y = y + 46.f;
  }
  l.time_label = rect(c1, label_y, c1 + 148.f, label_y + 17.f);
  l.time_value = rect(c1, value_y, c1 + 150.f, value_y + 23.f);
  l.launch_label = rect(c2, label_y, c2 + 148.f, label_y + 17.f);
  l.launch_value = rect(c2, value_y, c2 + 190.f, value_y + 23.f);
  return l;
}

void draw_pack_card(const LauncherApp& app, ImVec2 origin, float width, float height, bool narrow, Color32 accent,
                    PackCardActions& actions) {
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const PackFacts facts = pack_card_facts(app);
  const PackCardTexts texts = pack_card_texts(facts, app.preparing_client);
  const PackCardLayout l = pack_card_layout(origin, width, height, narrow);

  // The blue tone marks a download and the green tone a ready launch.
  Response play = game_button(l.play.min, l.play.max, "play", texts.play_label, facts.enabled,
                              facts.needs_download ? GameButtonTone::Blue : GameButtonTone::Green, accent);
  minecraft_tooltip(play, texts.play_label, texts.play_tip ? std::string_view(*texts.play_tip) : std::string_view{});
  // Clicks are only recorded here; checking enabled again keeps a click on a disabled button from
  // counting.
  if (play.clicked && facts.enabled) actions.play = true;

  Response settings = game_button(l.settings.min, l.settings.max, "pack-settings", PACK_SETTINGS_LABEL, facts.has_pack,
                                  GameButtonTone::Themed, accent);
  minecraft_tooltip(settings, PACK_SETTINGS_LABEL, PACK_SETTINGS_TIP);
  if (settings.clicked && facts.has_pack) actions.pack_settings = true;

  paint_text_in_rect(dl, l.status.min, l.status.max, texts.status, GameFont::Rus, 15.f, p.text);
  if (facts.has_pack) {
    dl->AddRectFilled(l.dot.min, l.dot.max, to_imgui(accent));
    // pack_card_texts always sets version_line when has_pack is true, which is what makes this
    // dereference hold.
    paint_text_in_rect(dl, l.version.min, l.version.max, *texts.version_line, GameFont::FiveV2, 11.f, p.text_muted);
  }
  if (l.divider) dl->AddRectFilled(l.divider->min, l.divider->max, to_imgui(p.border));
  paint_text_in_rect(dl, l.time_label.min, l.time_label.max, PLAY_TIME_LABEL, GameFont::FiveV2, 9.f, p.text_muted);
  paint_text_in_rect(dl, l.time_value.min, l.time_value.max, texts.play_time, GameFont::Rus, 14.f, p.text);
  paint_text_in_rect(dl, l.launch_label.min, l.launch_label.max, LAST_LAUNCH_LABEL, GameFont::FiveV2, 9.f,
                     p.text_muted);
  paint_text_in_rect(dl, l.launch_value.min, l.launch_value.max, texts.last_launch, GameFont::Rus, 14.f, p.text);
}

void apply_pack_card_actions(LauncherApp& app, const TaskStarters& starters, PackCardActions& actions) {
  const bool has_pack = app.selected_pack_index < app.packs.size();
  // The pack and the preparation state are checked again at apply time instead of relying on what
  // was drawn.
  if (actions.play && has_pack && !app.preparing_client) {
    // Without a remembered account, PLAY leads to the sign-in page instead of starting anything.
    if (!app.settings.saved_user)
      app.page = Page::Login;
    else
      (void)spawn_game_sync(app, app.packs[app.selected_pack_index].name, starters);
  }
  if (actions.pack_settings && has_pack) {
    // Opened centred on the main window when there is one (not in headless tests).
    std::optional<PaintRect> main_window;
    // Without an ImGui context, or with a zero-sized viewport, the window opens with no centre
    // hint.
    const ImGuiViewport* vp = ImGui::GetCurrentContext() ? ImGui::GetMainViewport() : nullptr;
    if (vp && vp->Size.x > 0 && vp->Size.y > 0)
      main_window = PaintRect{vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y)};
    open_pack_properties(app, main_window);
  }
  // Cleared on every call, so a click acts at most once, whether or not it was applied.
  actions = PackCardActions{};
}

}  // namespace kelvoran::ui
