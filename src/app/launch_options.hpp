// The option rows of the settings look and the two columns of launch-option
// rows drawn on one LaunchOptions value: Java executable, JVM arguments and
// initial memory; maximum memory, full screen and window size. The rows only
// edit the value they are given and say whether it changed; the caller writes
// it back and saves.
#pragma once

#include "app/design/color.hpp"
#include "app/paint_callback.hpp"
#include "core/settings.hpp"
#include "platform/file_dialog.hpp"

#include <cstdint>
#include <imgui.h>
#include <string_view>

namespace kelvoran::ui {

inline constexpr float OPTION_ROW_HEIGHT = 64.f;

inline constexpr std::uint32_t RAM_MIN_MB = 1024;
inline constexpr std::uint32_t RAM_MAX_MB = 32768;
inline constexpr std::uint32_t RAM_STEP_MB = 512;
inline constexpr std::uint32_t XMS_SHOWN_WHEN_AUTO_MB = 2048;
inline constexpr std::uint32_t GAME_WIDTH_MIN = 640;
inline constexpr std::uint32_t GAME_WIDTH_MAX = 3840;
inline constexpr std::uint32_t GAME_HEIGHT_MIN = 480;
inline constexpr std::uint32_t GAME_HEIGHT_MAX = 2160;

// Where the parts of one option row lie.
struct OptionRowLayout {
  PaintRect row;
  float label_width = 0;  // min(0.43 w, 410)
  PaintRect title, subtitle, controls;
};
// `with_subtitle` false: the title spans the row's height (centred).
OptionRowLayout option_row_layout(PaintRect row, bool with_subtitle);

// A whole number clamped to [lo, hi]; any 64-bit input, negative included.
std::uint32_t clamp_whole(std::int64_t value, std::uint32_t lo, std::uint32_t hi);
// The maximum memory snapped to the nearest 512 MB step of 1024 … 32768.
std::uint32_t ram_step_value(std::int64_t value);
// The initial memory's upper bound, max(ram, 1), and the value its field shows.
std::uint32_t xms_upper_bound(std::uint32_t ram_mb);
std::uint32_t xms_shown_value(const LaunchOptions& options);

// One option row at the layout cursor across the available width: frame,
// title, subtitle with its tooltip, and a child area over the control area
// laid out left to right. The scope's widgets go into that area.
class OptionRow {
 public:
  OptionRow(std::string_view title, std::string_view subtitle, std::string_view salt);
  ~OptionRow();
  OptionRow(const OptionRow&) = delete;
  OptionRow& operator=(const OptionRow&) = delete;

  const OptionRowLayout& layout() const { return layout_; }
  // Places the next control of the given height, vertically centred, after
  // the previous one.
  void place(float height);

 private:
  OptionRowLayout layout_;
  ImVec2 origin_;
  float next_x_ = 0;
  bool child_ = false;
  bool placed_any_ = false;
};

// What "Выбрать Java" asks of the open-file dialog: one filter, "Java", for
// "exe" files; no title and no start folder.
platform::OpenFileRequest java_file_request();

// Java executable, JVM arguments, initial memory. True when a field changed.
// "Выбрать Java" waits for the modal dialog (none: the button does nothing).
bool draw_java_options(LaunchOptions& options, Color32 accent, platform::FileDialog* dialog);
// Maximum memory, full screen, window size. True when a field changed.
bool draw_memory_window_options(LaunchOptions& options, Color32 accent);

}  // namespace kelvoran::ui
