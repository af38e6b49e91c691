// The launch-option rows: the clamp and step rules as tables, the row geometry,
// and the rows driven headless through the widget log: a slider drag, typing
// into number fields and the JVM field, the Java buttons with a scripted
// dialog answer.
#include "app/design/theme.hpp"
#include "app/launch_options.hpp"
#include "core/settings.hpp"
#include "headless_ui.hpp"
#include "support/scripted_file_dialog.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <climits>
#include <set>

namespace kelvoran::ui {
namespace {

using testing::HeadlessUi;
using testing::logic_only;

TEST(LaunchOptionRules, ClampsAndSteps) {
  struct Case {
    std::int64_t in;
    std::uint32_t ram;
  } ram_cases[] = {
      {LLONG_MIN, 1024}, {-5, 1024},     {0, 1024},       {1024, 1024},       {1279, 1024},    {1280, 1536},
      {5000, 5120},      {8192, 8192},   {32767, 32768},  {32768, 32768},     {40000, 32768},  {LLONG_MAX, 32768},
  };
  for (const Case& c : ram_cases) EXPECT_EQ(ram_step_value(c.in), c.ram) << c.in;

  struct Clamp {
    std::int64_t in;
    std::uint32_t lo, hi, out;
  } clamps[] = {{100, 640, 3840, 640}, {5000, 640, 3840, 3840}, {-1, 480, 2160, 480},
                {LLONG_MAX, 480, 2160, 2160}, {1, 1, 1, 1}, {0, 1, 1, 1}};
  for (const Clamp& c : clamps) EXPECT_EQ(clamp_whole(c.in, c.lo, c.hi), c.out) << c.in;

  struct Xms {
    std::optional<std::uint32_t> xms;
    std::uint32_t ram, shown, upper;
  } xms_cases[] = {
      {std::nullopt, 8192, 2048, 8192},  // "Авто": 2048 shown
      {4096, 2048, 2048, 2048},          // shown clamped, stored value kept
      {std::nullopt, 0, 1, 1},           // no memory at all: the range is 1 … 1
      {512, 8192, 512, 8192},
  };
  for (const Xms& c : xms_cases) {
    LaunchOptions o;
    o.xms_mb = c.xms;
    o.ram_mb = c.ram;
    EXPECT_EQ(xms_shown_value(o), c.shown) << c.ram;
    EXPECT_EQ(xms_upper_bound(c.ram), c.upper) << c.ram;
  }
}

TEST(LaunchOptionRules, RowGeometry) {
  struct Case {
    float width, label;
  } cases[] = {{1000.f, 410.f}, {500.f, 215.f}, {2000.f, 410.f}};
  for (const Case& c : cases) {
    const OptionRowLayout l = option_row_layout({ImVec2(10, 100), ImVec2(10 + c.width, 164)}, true);
    EXPECT_FLOAT_EQ(l.label_width, c.label);
    EXPECT_EQ(l.title, (PaintRect{ImVec2(28, 111), ImVec2(28 + c.label, 132)}));
    EXPECT_EQ(l.subtitle, (PaintRect{ImVec2(28, 134), ImVec2(28 + c.label, 151)}));
    EXPECT_EQ(l.controls, (PaintRect{ImVec2(10 + c.label + 38, 100), ImVec2(10 + c.width - 18, 164)}));
  }
  const OptionRowLayout bare = option_row_layout({ImVec2(0, 0), ImVec2(1000, 64)}, false);
  EXPECT_EQ(bare.title, (PaintRect{ImVec2(18, 0), ImVec2(428, 64)}));  // centred over the whole height
}

class LaunchRowsTest : public ::testing::Test {
 protected:
  HeadlessUi ui_{logic_only()};
  LaunchOptions o_;
  bool java_rows_ = true;
  bool last_ = false;
  int changes_ = 0;
  test::ScriptedFileDialog dialog_;

  std::function<void()> drawer() {
    return [this] {
      last_ = java_rows_ ? draw_java_options(o_, Color32::hex(0x8a6cff), &dialog_)
                         : draw_memory_window_options(o_, Color32::hex(0x8a6cff));
      if (last_) ++changes_;
    };
  }
  void frame() { ui_.frame(drawer()); }
  const WidgetLogEntry* widget(std::string_view label) { return ui_.find_widget(label); }
  void click(std::string_view label) {
    frame();
    const WidgetLogEntry* w = widget(label);
    ASSERT_NE(w, nullptr) << label;
    ui_.click(w->centre(), drawer());
    frame();
  }
  // Clicks a number field (a click without a drag starts typing), replaces its
  // text and confirms with Enter.
  void type_into(std::string_view label, std::string_view text) {
    click(label);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = true;
    ui_.press_key(ImGuiKey_A, drawer());
    io.KeyCtrl = false;
    ui_.type_text(text);
    frame();
    ui_.press_key(ImGuiKey_Enter, drawer());
    frame();
  }
};

TEST_F(LaunchRowsTest, JavaRowSubtitleAndButtonsFollowTheStoredPath) {
  // Absent: the automatic text, with "Автоматически" disabled.
  frame();
  EXPECT_FALSE(last_);
  ASSERT_NE(widget("Выбирается автоматически"), nullptr);
  EXPECT_FALSE(widget("Автоматически")->enabled);
  EXPECT_TRUE(widget("Выбрать Java")->enabled);
  EXPECT_FALSE(widget("Авто")->enabled);

  // An empty stored path: no subtitle at all, and the button enabled.
  o_.java_path = "";
  frame();
  EXPECT_EQ(widget("Выбирается автоматически"), nullptr);
  EXPECT_TRUE(widget("Автоматически")->enabled);

  // "Автоматически" reports a change in its frame even when nothing else moved.
  click("Автоматически");
  EXPECT_EQ(o_.java_path, std::nullopt);
  EXPECT_EQ(changes_, 1);
  frame();
  EXPECT_FALSE(last_);
}

TEST_F(LaunchRowsTest, JavaChoiceStoresThePickedPathAndCancelChangesNothing) {
  dialog_.queue_cancel();
  dialog_.queue_choice("/opt/jdk/bin/javaw.exe");
  dialog_.queue_choice(std::string("/opt/\xff\xfejdk/java.exe"));
  dialog_.queue_unavailable();
  click("Выбрать Java");
  ASSERT_EQ(dialog_.file_requests.size(), 1u);
  // One filter, "Java" for "exe"; no title and no start folder.
  const platform::OpenFileRequest& request = dialog_.file_requests[0];
  EXPECT_TRUE(request.title.empty());
  EXPECT_TRUE(request.start_folder.empty());
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].name, "Java");
  EXPECT_EQ(request.filters[0].extensions, std::vector<std::string>{"exe"});
  EXPECT_EQ(o_.java_path, std::nullopt);
  EXPECT_EQ(changes_, 0);

  click("Выбрать Java");
  EXPECT_EQ(o_.java_path, "/opt/jdk/bin/javaw.exe");
  EXPECT_EQ(changes_, 1);
  frame();
  ASSERT_NE(widget("/opt/jdk/bin/javaw.exe"), nullptr);  // the subtitle shows it
  EXPECT_TRUE(widget("Автоматически")->enabled);

  // A path that is not valid Unicode is kept with replacement characters.
  click("Выбрать Java");
  EXPECT_EQ(o_.java_path, "/opt/\xEF\xBF\xBD\xEF\xBF\xBDjdk/java.exe");
  const int before = changes_;
  click("Выбрать Java");  // no dialog on this system: nothing changes
  EXPECT_EQ(o_.java_path, "/opt/\xEF\xBF\xBD\xEF\xBF\xBDjdk/java.exe");
  EXPECT_EQ(changes_, before);
  EXPECT_EQ(dialog_.file_requests.size(), 4u);
}

TEST_F(LaunchRowsTest, InitialMemoryFieldShowsClampedAndStoresOnlyOnEdit) {
  o_.ram_mb = 2048;
  o_.xms_mb = 4096;
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(o_.xms_mb, 4096u);  // shown as 2048, stored value untouched
  EXPECT_EQ(changes_, 0);

  type_into("Начальная память", "1536");
  EXPECT_EQ(o_.xms_mb, 1536u);
  type_into("Начальная память", "99999");
  EXPECT_EQ(o_.xms_mb, 2048u);
  click("Авто");
  EXPECT_EQ(o_.xms_mb, std::nullopt);
}

TEST_F(LaunchRowsTest, JvmFieldKeepsTheTextAsTypedOnOneLine) {
  o_.custom_jvm_args = "";
  click("Аргументы JVM");
  ASSERT_TRUE(widget("Аргументы JVM")->focused);
  ui_.type_text("-Xss4M \"-Dname=a b\"\n-XX:+UseG1GC  ");
  frame();
  EXPECT_EQ(o_.custom_jvm_args, "-Xss4M \"-Dname=a b\"-XX:+UseG1GC  ");  // the newline never enters
  EXPECT_GT(changes_, 0);
}

TEST_F(LaunchRowsTest, MemorySliderDragMovesInStepsWithinTheRange) {
  java_rows_ = false;
  o_.ram_mb = 8192;
  frame();
  const WidgetLogEntry* s = widget("Оперативная память");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->kind, WidgetKind::Slider);
  const ImVec2 a = s->min, b = s->max;
  const float y = (a.y + b.y) * 0.5f;
  ui_.move_mouse(ImVec2(a.x + (b.x - a.x) * 0.25f, y));
  frame();
  ui_.mouse_down();
  frame();
  std::set<std::uint32_t> seen;
  for (float x = a.x - 40.f; x <= b.x + 40.f; x += 7.f) {
    ui_.move_mouse(ImVec2(x, y));
    frame();
    EXPECT_EQ((o_.ram_mb - RAM_MIN_MB) % RAM_STEP_MB, 0u) << o_.ram_mb;
    EXPECT_GE(o_.ram_mb, RAM_MIN_MB);
    EXPECT_LE(o_.ram_mb, RAM_MAX_MB);
    seen.insert(o_.ram_mb);
  }
  ui_.mouse_up();
  frame();
  EXPECT_EQ(o_.ram_mb, RAM_MAX_MB);  // dragged past the right end
  EXPECT_TRUE(seen.count(RAM_MIN_MB));  // and past the left one on the way
  EXPECT_GT(seen.size(), 10u);
  EXPECT_GT(changes_, 10);
}

// The theme's slider: a round handle and no fill trailing behind it, in every look.
TEST_F(LaunchRowsTest, MemorySliderHasARoundHandleAndNoTrailingFill) {
  java_rows_ = false;
  const ImU32 accent = to_imgui(Color32::hex(0x8a6cff));
  for (ThemePreset preset : {ThemePreset::Kelvoran, ThemePreset::Light}) {
    apply_theme(preset, std::nullopt, true);
    for (std::uint32_t ram : {RAM_MIN_MB, 8192u, RAM_MAX_MB}) {
      o_.ram_mb = ram;
      frame();
      const WidgetLogEntry* s = widget("Оперативная память");
      ASSERT_NE(s, nullptr);
      // The opaque accent vertices inside the slider are the handle's, and only its.
      ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
      int count = 0;
      const ImDrawData* dd = ui_.draw_data();
      for (int l = 0; l < dd->CmdListsCount; ++l)
        for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer) {
          if (v.col != accent || v.pos.x < s->min.x || v.pos.x > s->max.x || v.pos.y < s->min.y || v.pos.y > s->max.y)
            continue;
          lo = ImVec2(std::min(lo.x, v.pos.x), std::min(lo.y, v.pos.y));
          hi = ImVec2(std::max(hi.x, v.pos.x), std::max(hi.y, v.pos.y));
          ++count;
        }
      ASSERT_GT(count, 12) << ram;  // a rounded outline, not a box
      EXPECT_NEAR(hi.x - lo.x, hi.y - lo.y, 1.f) << ram;
      EXPECT_GT(hi.y - lo.y, 0.6f * (s->max.y - s->min.y)) << ram;
    }
  }
}

TEST_F(LaunchRowsTest, WindowSizeFieldsClampWhatIsTyped) {
  java_rows_ = false;
  struct Case {
    const char* field;
    const char* typed;
    std::uint32_t width, height;
  } cases[] = {
      {"Ширина", "100", 640, 600},
      {"Ширина", "5000", 3840, 600},
      {"Ширина", "1920", 1920, 600},
      {"Высота", "-7", 1920, 480},
      {"Высота", "123456789012345678901234567890", 1920, 2160},
      {"Высота", "1080", 1920, 1080},
      {"Ширина", "abc", 1920, 1080},  // letters never enter the field
  };
  o_.game_width = 900;
  o_.game_height = 600;
  for (const Case& c : cases) {
    type_into(c.field, c.typed);
    EXPECT_EQ(o_.game_width, c.width) << c.field << " " << c.typed;
    EXPECT_EQ(o_.game_height, c.height) << c.field << " " << c.typed;
  }
}

TEST_F(LaunchRowsTest, OutOfRangeStoredValuesAreShownClampedNotWritten) {
  java_rows_ = false;
  o_.ram_mb = 100;
  o_.game_width = 10;
  o_.game_height = 99999;
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(o_.ram_mb, 100u);
  EXPECT_EQ(o_.game_width, 10u);
  EXPECT_EQ(o_.game_height, 99999u);
  EXPECT_EQ(changes_, 0);

  click("Запускать на весь экран");
  EXPECT_TRUE(o_.fullscreen);
  EXPECT_EQ(changes_, 1);
}

}  // namespace
}  // namespace kelvoran::ui
