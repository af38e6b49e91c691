// The selected pack's card under the home page's banner: PLAY, the pack
// settings button, the status line, version and mod count, play time and
// last launch. The facts are taken each frame from the application; what they
// need from the pack's files is kept in the application and read again only
// when the files change (see pack_disk_facts.hpp).
#pragma once

#include "app/design/color.hpp"
#include "app/paint_callback.hpp"

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvoran {
class LauncherApp;
struct TaskStarters;
}  // namespace kelvoran

namespace kelvoran::ui {

inline constexpr std::string_view PACK_SETTINGS_LABEL = "Настройки сборки";

// What the card knows of the selected pack this frame.
struct PackFacts {
  bool has_pack = false;
  bool running = false;
  bool files_ready = false;
  std::optional<std::string> version;
  std::uint64_t manifest_mods = 0;
  std::uint64_t folder_mods = 0;
  std::uint64_t mod_count = 0;
  bool enabled = false;
  bool needs_download = false;
  std::uint64_t play_time_secs = 0;
  std::optional<std::int64_t> last_launch;  // Unix seconds
};

// The facts, those of the pack's folders and information file included. A pack
// name that is not one plain folder name touches no path.
PackFacts pack_card_facts(const LauncherApp& app);

// The card's texts for the facts.
struct PackCardTexts {
  std::string play_label;
  std::optional<std::string> play_tip;
  std::string status;
  std::optional<std::string> version_line;  // only with a pack
  std::string play_time;
  std::string last_launch;
};
PackCardTexts pack_card_texts(const PackFacts& facts, bool preparing_client);

// "МОД", "МОДА" or "МОДОВ" for a count.
std::string_view mod_count_word(std::uint64_t n);
// Play time as the card shows it: "{} сек.", "{} мин." or "{} ч. {} мин.".
std::string card_playtime_text(std::uint64_t seconds);
// The local date "%d.%m.%Y", or "Не запускалась" without a representable time.
std::string last_launch_text(std::optional<std::int64_t> unix_seconds);

// Where everything of the card goes, from the card's top-left corner, its
// width and height.
struct PackCardLayout {
  PaintRect play, settings, status, dot, version;
  std::optional<PaintRect> divider;  // wide layout only
  PaintRect time_label, time_value, launch_label, launch_value;
};
PackCardLayout pack_card_layout(ImVec2 origin, float width, float height, bool narrow);

// What a click on the card asks for, applied after the card is drawn.
struct PackCardActions {
  bool play = false;
  bool pack_settings = false;
};

void draw_pack_card(const LauncherApp& app, ImVec2 origin, float width, float height, bool narrow, Color32 accent,
                    PackCardActions& actions);

// PLAY: the sign-in page without a remembered account, else the
// synchronisation of the selected pack through the starters.
void apply_pack_card_actions(LauncherApp& app, const TaskStarters& starters, PackCardActions& actions);

}  // namespace kelvoran::ui
