// Per-context UI memory: typed slots, animated flags, the repaint scheduler
// and the widget log's life.
#include "app/design/theme.hpp"
#include "app/design/ui_memory.hpp"
#include "core/settings.hpp"
#include "headless_ui.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace kelvoran::ui;
using kelvoran::ui::testing::logic_only;
using kelvoran::ui::testing::HeadlessUi;

// Each slot is keyed by both type and id, so the int and the float at id 1 live side by side.
// get_or stores 9 at id 2 and hands back a reference, which the += turns into 10.
TEST(UiMemory, TypedSlotsAreSeparatePerTypeAndId) {
  HeadlessUi ui(logic_only(0.04));
  UiMemory& m = ui_memory();
  EXPECT_EQ(m.find<int>(1), nullptr);
  m.set<int>(1, 5);
  m.set<float>(1, 2.5f);
  m.get_or<int>(2, 9) += 1;
  EXPECT_EQ(*m.find<int>(1), 5);
  EXPECT_EQ(*m.find<float>(1), 2.5f);
  EXPECT_EQ(*m.find<int>(2), 10);
  m.set<std::string>(1, "текст");
  EXPECT_EQ(*m.find<std::string>(1), "текст");
  // Removing the int at id 1 leaves the float stored under the same id.
  m.remove<int>(1);
  EXPECT_EQ(m.find<int>(1), nullptr);
  EXPECT_NE(m.find<float>(1), nullptr);
}

// Memory and theme belong to the HeadlessUi's context: the int saved and the light preset applied
// under the first one are both gone in the second.
TEST(UiMemory, EachContextHasItsOwnAndItGoesWithTheContext) {
  {
    HeadlessUi first(logic_only(0.04));
    ui_memory().set<int>(7, 1);
    apply_theme(kelvoran::ThemePreset::Light, std::nullopt, true);
    EXPECT_TRUE(current_palette().is_light);
  }
  HeadlessUi second(logic_only(0.04));
  EXPECT_EQ(ui_memory().find<int>(7), nullptr);
  EXPECT_FALSE(current_palette().is_light);
}

TEST(AnimatedFlag, StartsAtTheConditionAndMovesLinearly) {
  // With 0.04 s per frame and a 0.16 s duration, each frame moves the value by 0.25. The first
  // call starts at the condition (1), then goes 0.75, 0.5, and back up to 0.75.
  HeadlessUi ui(logic_only(0.04));  // 0.04 s per frame
  float v = -1;
  ui.frame([&] { v = animate_bool(42, true, 0.16f); });
  EXPECT_EQ(v, 1.f);
  ui.frame([&] { v = animate_bool(42, false, 0.16f); });
  EXPECT_NEAR(v, 0.75f, 1e-5f);
  ui.frame([&] { v = animate_bool(42, false, 0.16f); });
  EXPECT_NEAR(v, 0.5f, 1e-5f);
  ui.frame([&] { v = animate_bool(42, true, 0.16f); });
  EXPECT_NEAR(v, 0.75f, 1e-5f);
  // Three more steps of 0.25 from 0.75 would reach 1.5, but the value stops at 1.
  for (int i = 0; i < 3; ++i) ui.frame([&] { v = animate_bool(42, true, 0.16f); });
  EXPECT_EQ(v, 1.f);
  // Broken durations jump straight to the end instead of never arriving.
  ui.frame([&] { v = animate_bool(42, false, std::numeric_limits<float>::quiet_NaN()); });
  EXPECT_EQ(v, 0.f);
  ui.frame([&] { v = animate_bool(42, true, 0.f); });
  EXPECT_EQ(v, 1.f);
}

// The scheduler reads time through the injected clock, so the test moves `now` by hand.
TEST(RepaintScheduler, WaitsAtMostTheIdleCap) {
  double now = 10.0;
  RepaintScheduler s;
  s.set_clock([&] { return now; });
  EXPECT_EQ(s.take_wait_seconds(0.2), 0.2);
  s.request_repaint_after(0.05);
  // Of two deadlines the earlier one counts. It was set for 10.05, so 0.01 s later the wait is
  // 0.04.
  s.request_repaint_after(0.5);
  EXPECT_FALSE(s.repaint_due());
  now += 0.01;
  EXPECT_NEAR(s.take_wait_seconds(0.2), 0.04, 1e-9);
  EXPECT_EQ(s.take_wait_seconds(0.2), 0.2);  // forgotten once taken
  // A deadline past the cap still waits only the cap.
  s.request_repaint_after(3.0);
  EXPECT_EQ(s.take_wait_seconds(0.2), 0.2);
  s.request_repaint();
  EXPECT_TRUE(s.repaint_due());
  EXPECT_EQ(s.take_wait_seconds(0.2), 0.0);
  // NaN and negative delays both count as an immediate repaint, with a wait of 0.
  s.request_repaint_after(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(s.take_wait_seconds(0.2), 0.0);
  s.request_repaint_after(-5);
  EXPECT_EQ(s.take_wait_seconds(0.2), 0.0);
}
