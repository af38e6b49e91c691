/*
 * Draws the launch-option rows of the settings view and edits one LaunchOptions value in place.
 * Each row is an OptionRow scope: the constructor paints the frame, title and subtitle and opens a
 * child area over the controls, place() positions each following control left to right, and the
 * destructor closes the child and reserves the row's height in the parent. Number fields go
 * through number_field, which clamps and logs them in ui_memory. Stored values pass through
 * ram_step_value, clamp_whole and xms_upper_bound to stay within the header's bounds. Each draw
 * function returns whether a field changed.
 */
#include "app/launch_options.hpp"

#include "app/design/interaction.hpp"
#include "app/design/theme.hpp"
#include "app/design/tooltip.hpp"
#include "app/design/ui_memory.hpp"
#include "app/design/widgets.hpp"
#include "app/fonts.hpp"
#include "util/utf8_lossy.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace kelvoran::ui {
namespace {

constexpr std::string_view JAVA_TITLE = "Исполняемый файл Java";
constexpr std::string_view JAVA_AUTO_TEXT = "Выбирается автоматически";
constexpr std::string_view CHOOSE_JAVA_TEXT = "Выбрать Java";
constexpr std::string_view JAVA_AUTO_BUTTON = "Автоматически";
constexpr std::string_view JAVA_FILTER_NAME = "Java";
constexpr std::string_view JAVA_FILTER_EXTENSION = "exe";
constexpr std::string_view JVM_TITLE = "Аргументы JVM";
constexpr std::string_view JVM_SUBTITLE = "Дополнительные параметры запуска Java";
constexpr std::string_view JVM_HINT = "По умолчанию";
constexpr std::string_view XMS_TITLE = "Начальная память";
constexpr std::string_view XMS_SUBTITLE = "Объём памяти при запуске Java (Xms)";
constexpr std::string_view XMS_AUTO_BUTTON = "Авто";
constexpr std::string_view RAM_TITLE = "Оперативная память";
constexpr std::string_view RAM_SUBTITLE = "Максимум памяти для Minecraft (Xmx)";
constexpr std::string_view FULLSCREEN_TITLE = "Полноэкранный режим";
constexpr std::string_view FULLSCREEN_CHECK = "Запускать на весь экран";
constexpr std::string_view SIZE_TITLE = "Размер окна";
constexpr std::string_view SIZE_SUBTITLE = "Ширина и высота в пикселях";
constexpr std::string_view SIZE_TIMES = "×";
// Names the number fields of the size row publish in the widget log.
constexpr std::string_view WIDTH_NAME = "Ширина";
constexpr std::string_view HEIGHT_NAME = "Высота";

constexpr const char* MB_FORMAT = "%lld МБ";
constexpr const char* PLAIN_FORMAT = "%lld";
// Pushed as an ID scope around the subtitle hotspot, so its ID is kept apart from other hotspots
// built from the same title and subtitle.
constexpr std::string_view DETAIL_SALT = "settings-detail";

constexpr float FIELD_HEIGHT = 32.f;
// ImGui's fixed gap between a slider's frame and its grab.
constexpr float SLIDER_GRAB_PADDING = 2.f;
constexpr float FIELD_FONT_SIZE = 14.f;
constexpr float BUTTON_MIN_HEIGHT = 32.f;

// The frame height of the 13 px Seven font, but never below 32 px, so buttons are centred by
// place() on the same line as the 32 px fields.
float button_height() {
  FontScope font(GameFont::Seven, 13.f);
  return std::max(BUTTON_MIN_HEIGHT, ImGui::GetFrameHeight());
}

// The raw value of a number field while it is dragged or typed into; the
// stored value is derived from it (snapped or clamped) every frame.
struct RawNumber {
  std::int64_t value = 0;
};

// A number field: drag to change, click to type; the value kept within
// [lo, hi]. True when the user edited it in this frame.
bool number_field(std::string_view name, std::int64_t& value, std::int64_t lo, std::int64_t hi, float speed,
                  const char* format, float width) {
  FontScope font(GameFont::Seven, FIELD_FONT_SIZE);
  // Vertical padding (32 - 14) / 2 = 9 gives a frame of 14 + 2 × 9 = 32 px, the height passed to
  // place() for these fields.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8.f, (FIELD_HEIGHT - FIELD_FONT_SIZE) * 0.5f));
  ImGuiIO& io = ImGui::GetIO();
  // Click-to-type is a global IO setting; it is switched on for this one widget and restored right
  // after, so other drag widgets keep their setting.
  const bool click_types = io.ConfigDragClickToInputText;
  io.ConfigDragClickToInputText = true;
  ImGui::SetNextItemWidth(width);
  std::string id = "##" + std::string(name);
  bool changed = ImGui::DragScalar(id.c_str(), ImGuiDataType_S64, &value, speed, &lo, &hi, format,
                                   ImGuiSliderFlags_AlwaysClamp);
  io.ConfigDragClickToInputText = click_types;
  ImGui::PopStyleVar();
  // DragScalar writes only when the user edits, so this clamp also covers a value that came in out
  // of range and was not touched this frame.
  value = std::clamp(value, lo, hi);
  // The field is logged as a Slider under its name, with its rectangle, the enabled state of the
  // region and whether it is being edited.
  const ImGuiID item = ImGui::GetItemID();
  ui_memory().log_widget({item, WidgetKind::Slider, std::string(name), ImGui::GetItemRectMin(),
                          ImGui::GetItemRectMax(), region_enabled(), ImGui::IsItemActive()});
  return changed;
}

}  // namespace

// Worked example for w = 800: label_width = min(344, 410) = 344, so title and subtitle run from x
// + 18 to x + 362, and the controls from x + 382 to x + 782 over the full 64 px height.
OptionRowLayout option_row_layout(PaintRect row, bool with_subtitle) {
  OptionRowLayout l;
  l.row = row;
  const float x = row.min.x, y = row.min.y, w = row.width();
  l.label_width = std::min(0.43f * w, 410.f);
  if (with_subtitle) {
    l.title = {ImVec2(x + 18.f, y + 11.f), ImVec2(x + 18.f + l.label_width, y + 32.f)};
    l.subtitle = {ImVec2(x + 18.f, y + 34.f), ImVec2(x + 18.f + l.label_width, y + 51.f)};
  } else {
    l.title = {ImVec2(x + 18.f, y), ImVec2(x + 18.f + l.label_width, y + OPTION_ROW_HEIGHT)};
  }
  l.controls = {ImVec2(x + l.label_width + 38.f, y), ImVec2(row.max.x - 18.f, y + OPTION_ROW_HEIGHT)};
  return l;
}

// Clamping happens in 64 bits before narrowing, so -5 with lo 1 gives 1 instead of wrapping to a
// huge unsigned value.
std::uint32_t clamp_whole(std::int64_t value, std::uint32_t lo, std::uint32_t hi) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, lo, hi));
}

std::uint32_t ram_step_value(std::int64_t value) {
  const std::int64_t v = std::clamp<std::int64_t>(value, RAM_MIN_MB, RAM_MAX_MB);
  // Rounds to the nearest step with halves going up: 1279 gives (255 + 256) / 512 = 0, so 1024;
  // 1280 gives 1, so 1536. 32768 - 1024 is exactly 62 steps, so the maximum is itself a step.
  const std::int64_t steps = (v - RAM_MIN_MB + RAM_STEP_MB / 2) / RAM_STEP_MB;
  return clamp_whole(RAM_MIN_MB + steps * RAM_STEP_MB, RAM_MIN_MB, RAM_MAX_MB);
}

// Never 0, so the initial memory field's range [1, hi] is never empty, even with ram_mb at 0.
std::uint32_t xms_upper_bound(std::uint32_t ram_mb) { return std::max<std::uint32_t>(ram_mb, 1); }

std::uint32_t xms_shown_value(const LaunchOptions& o) {
  // With xms unset the field shows 2048; any value is capped at the maximum memory, so ram 1024
  // with xms unset shows 1024.
  return std::min(o.xms_mb.value_or(XMS_SHOWN_WHEN_AUTO_MB), xms_upper_bound(o.ram_mb));
}

OptionRow::OptionRow(std::string_view title, std::string_view subtitle, std::string_view salt) {
  origin_ = ImGui::GetCursorScreenPos();
  // At least 1 px wide, so the layout and the child never get a zero or negative width.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.f);
  layout_ = option_row_layout({origin_, ImVec2(origin_.x + width, origin_.y + OPTION_ROW_HEIGHT)}, !subtitle.empty());
  const ThemePalette& p = current_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(layout_.row.min, layout_.row.max, to_imgui(p.window));
  // ImGui strokes a 1 px rectangle half a pixel inside the corners it is given.
  dl->AddRect(layout_.row.min, layout_.row.max, to_imgui(p.border), 0.f, 0, 1.f);
  paint_text_in_rect(dl, layout_.title.min, layout_.title.max, title, GameFont::Seven, 15.f, p.text);
  if (!subtitle.empty()) {
    paint_text_in_rect(dl, layout_.subtitle.min, layout_.subtitle.max, subtitle, GameFont::FiveV2, 10.f,
                       p.text_muted);
    ImGui::PushID(DETAIL_SALT.data(), DETAIL_SALT.data() + DETAIL_SALT.size());
    Response r = interact_hotspot(layout_.subtitle.min, layout_.subtitle.max, title, subtitle, false);
    ImGui::PopID();
    minecraft_tooltip(r, title, subtitle);
  }

  const PaintRect& c = layout_.controls;
  ImGui::SetCursorScreenPos(c.min);
  // No padding and a transparent background, so the child covers exactly the controls rectangle
  // without painting over the row. Both are read at BeginChild and popped right after.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.f, 0.f));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  std::string id(salt);
  ImGui::BeginChild(id.c_str(), ImVec2(std::max(c.width(), 1.f), OPTION_ROW_HEIGHT), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  // Records that BeginChild ran, so the destructor pairs it with EndChild.
  child_ = true;
  next_x_ = c.min.x;
}

OptionRow::~OptionRow() {
  // The child must be closed first so the Dummy below goes into the parent window. The Dummy
  // advances the parent's cursor by exactly one 64 px row, whatever the controls did.
  if (child_) ImGui::EndChild();
  ImGui::SetCursorScreenPos(origin_);
  ImGui::Dummy(ImVec2(layout_.row.width(), OPTION_ROW_HEIGHT));
}

void OptionRow::place(float height) {
  // From the second control on, x moves past the previous item's right edge plus item spacing, so
  // place() must be called after each control is drawn. max keeps x from moving left. A 32 px
  // control lands 16 px below the row's top.
  if (placed_any_) next_x_ = std::max(next_x_, ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x);
  placed_any_ = true;
  ImGui::SetCursorScreenPos(ImVec2(next_x_, layout_.row.min.y + (OPTION_ROW_HEIGHT - height) * 0.5f));
}

platform::OpenFileRequest java_file_request() {
  platform::OpenFileRequest request;
  request.filters.push_back(platform::FileFilter{std::string(JAVA_FILTER_NAME), {std::string(JAVA_FILTER_EXTENSION)}});
  return request;
}

bool draw_java_options(LaunchOptions& o, Color32 accent, platform::FileDialog* dialog) {
  bool changed = false;
  // Buttons enabled by a stored value read it as it was before this frame's clicks.
  const bool had_java = o.java_path.has_value();
  const bool had_xms = o.xms_mb.has_value();
  bool pick = false;
  {
    const std::string subtitle = o.java_path ? *o.java_path : std::string(JAVA_AUTO_TEXT);
    OptionRow row(JAVA_TITLE, subtitle, "java-row");
    const float bh = button_height();
    row.place(bh);
    // Only recorded here; the dialog is opened after all rows are laid out.
    pick = themed_minecraft_button(CHOOSE_JAVA_TEXT, true, accent);
    row.place(bh);
    // Enabled only when a path was stored at the start of the frame.
    if (themed_minecraft_button(JAVA_AUTO_BUTTON, had_java, accent)) {
      o.java_path.reset();
      changed = true;
    }
  }
  {
    OptionRow row(JVM_TITLE, JVM_SUBTITLE, "jvm-row");
    FontScope font(GameFont::Seven, FIELD_FONT_SIZE);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(9.f, std::max(0.f, (FIELD_HEIGHT - FIELD_FONT_SIZE) * 0.5f)));
    row.place(FIELD_HEIGHT);
    // The text input fills the whole control area, but is never narrower than 19 px.
    ImGui::SetNextItemWidth(std::max(row.layout().controls.width(), 19.f));
    std::string hint(JVM_HINT);
    if (ImGui::InputTextWithHint("##jvm-args", hint.c_str(), &o.custom_jvm_args)) changed = true;
    ImGui::PopStyleVar();
    // The input counts as active in the log only while the window has focus.
    ui_memory().log_widget({ImGui::GetItemID(), WidgetKind::TextField, std::string(JVM_TITLE),
                            ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), region_enabled(),
                            ImGui::IsItemActive() && ui_memory().window_focused()});
  }
  {
    OptionRow row(XMS_TITLE, XMS_SUBTITLE, "xms-row");
    // The field edits a 64-bit copy, and the option is written only when the user edits it. An
    // unset initial memory stays unset while it is merely shown as 2048.
    std::int64_t shown = xms_shown_value(o);
    const std::uint32_t hi = xms_upper_bound(o.ram_mb);
    row.place(FIELD_HEIGHT);
    // Dragging changes the value by 32 MB per pixel of mouse movement.
    if (number_field(XMS_TITLE, shown, 1, hi, 32.f, MB_FORMAT, 130.f)) {
      o.xms_mb = clamp_whole(shown, 1, hi);
      changed = true;
    }
    row.place(button_height());
    if (themed_minecraft_button(XMS_AUTO_BUTTON, had_xms, accent)) {
      o.xms_mb.reset();
      changed = true;
    }
  }
  // The dialog is modal: it runs after the rows are laid out, still in this frame.
  if (pick && dialog) {
    // Cancelled, or no dialog on this system: nothing changes.
    platform::DialogAnswer chosen = dialog->open_file(java_file_request());
    if (chosen && *chosen) {
      // The picked path is stored as UTF-8 text through path_to_utf8_lossy.
      o.java_path = path_to_utf8_lossy(**chosen);
      changed = true;
    }
  }
  return changed;
}

bool draw_memory_window_options(LaunchOptions& o, Color32 accent) {
  bool changed = false;
  {
    OptionRow row(RAM_TITLE, RAM_SUBTITLE, "ram-row");
    const float cw = row.layout().controls.width();
    // The slider works on a clamped copy, so a stored value outside 1024 … 32768 still draws a
    // valid slider.
    std::uint32_t value = clamp_whole(o.ram_mb, RAM_MIN_MB, RAM_MAX_MB);
    const std::uint32_t lo = RAM_MIN_MB, hi = RAM_MAX_MB;
    FontScope font(GameFont::Seven, FIELD_FONT_SIZE);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8.f, (FIELD_HEIGHT - FIELD_FONT_SIZE) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_SliderGrab, to_imgui(accent));
    ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, to_imgui(accent));
    // A grab as wide as it is high, which the theme's rounding makes a circle.
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, ImGui::GetFrameHeight() - 2.f * SLIDER_GRAB_PADDING);
    row.place(FIELD_HEIGHT);
    // The slider takes the control width minus 110 px for the value box, between 90 and 250 px:
    // 400 gives 250, 180 gives 90.
    ImGui::SetNextItemWidth(std::clamp(cw - 110.f, 90.f, 250.f));
    // An empty format leaves the slider without text; the value box beside it shows the number.
    const bool slid = ImGui::SliderScalar("##ram", ImGuiDataType_U32, &value, &lo, &hi, "", 0);
    const ImGuiID slider_id = ImGui::GetItemID();
    ui_memory().log_widget({slider_id, WidgetKind::Slider, std::string(RAM_TITLE), ImGui::GetItemRectMin(),
                            ImGui::GetItemRectMax(), region_enabled(), ImGui::IsItemActive()});
    ImGui::PopStyleColor(2);
    // Pops both FramePadding and GrabMinSize.
    ImGui::PopStyleVar(2);
    if (slid) {
      // The slider moves in single MB and the value is snapped to the 512 MB grid: 2300 gives
      // (1276 + 256) / 512 = 2, so 2048. A change is reported only when the snapped value differs,
      // so moves within one step count for nothing.
      const std::uint32_t stepped = ram_step_value(value);
      if (stepped != o.ram_mb) {
        o.ram_mb = stepped;
        changed = true;
      }
    }

    // The value box beside the slider: dragged or typed, stored in steps.
    row.place(FIELD_HEIGHT);
    // The same ID that number_field gives its "##ram-value" drag in this child window, so the
    // check below can tell whether the box is being edited.
    const ImGuiID box = ImGui::GetCurrentWindow()->GetID("##ram-value");
    RawNumber& raw = ui_memory().get_or<RawNumber>(box);
    // While the box is not being edited it follows the stored value. While it is, the raw number
    // keeps its unsnapped value, so a drag can pass between steps and typed text is not
    // overwritten every frame.
    if (GImGui->ActiveId != box) raw.value = clamp_whole(o.ram_mb, RAM_MIN_MB, RAM_MAX_MB);
    if (number_field("ram-value", raw.value, RAM_MIN_MB, RAM_MAX_MB, 32.f, MB_FORMAT, 96.f)) {
      const std::uint32_t stepped = ram_step_value(raw.value);
      if (stepped != o.ram_mb) {
        o.ram_mb = stepped;
        changed = true;
      }
    }
  }
  {
    // An empty subtitle centres the title over the row and adds no tooltip hotspot.
    OptionRow row(FULLSCREEN_TITLE, "", "fullscreen-row");
    FontScope font(GameFont::Seven, 15.f);
    row.place(ImGui::GetFrameHeight());
    std::string label(FULLSCREEN_CHECK);
    if (ImGui::Checkbox(label.c_str(), &o.fullscreen)) changed = true;
    ui_memory().log_widget({ImGui::GetItemID(), WidgetKind::Checkbox, label, ImGui::GetItemRectMin(),
                            ImGui::GetItemRectMax(), region_enabled(), ImGui::IsItemFocused()});
  }
  {
    OptionRow row(SIZE_TITLE, SIZE_SUBTITLE, "size-row");
    // The number fields edit clamped copies; the options are written only on a user edit.
    std::int64_t w = clamp_whole(o.game_width, GAME_WIDTH_MIN, GAME_WIDTH_MAX);
    std::int64_t h = clamp_whole(o.game_height, GAME_HEIGHT_MIN, GAME_HEIGHT_MAX);
    row.place(FIELD_HEIGHT);
    // Dragging changes the size by 4 px per pixel of mouse movement.
    if (number_field(WIDTH_NAME, w, GAME_WIDTH_MIN, GAME_WIDTH_MAX, 4.f, PLAIN_FORMAT, 90.f)) {
      o.game_width = clamp_whole(w, GAME_WIDTH_MIN, GAME_WIDTH_MAX);
      changed = true;
    }
    {
      FontScope font(GameFont::Seven, 15.f);
      // The "×" sign is centred by its text line height, between the two 32 px fields.
      row.place(ImGui::GetTextLineHeight());
      ImGui::TextUnformatted(SIZE_TIMES.data(), SIZE_TIMES.data() + SIZE_TIMES.size());
    }
    row.place(FIELD_HEIGHT);
    if (number_field(HEIGHT_NAME, h, GAME_HEIGHT_MIN, GAME_HEIGHT_MAX, 4.f, PLAIN_FORMAT, 90.f)) {
      o.game_height = clamp_whole(h, GAME_HEIGHT_MIN, GAME_HEIGHT_MAX);
      changed = true;
    }
  }
  return changed;
}

}  // namespace kelvoran::ui
