// The whole main window driven headless: one frame of it, and widgets found
// and clicked by their label in the widget log.
#pragma once

#include "app/main_window.hpp"
#include "headless_ui.hpp"

#include <functional>
#include <string_view>

namespace kelvoran::ui::testing {

struct MainWindowDriver {
  HeadlessUi& ui;
  LauncherApp& app;
  FrameServices& services;
  Rect window{ImVec2(0, 0), ImVec2(1440, 960)};
  Color32 accent = Color32::hex(0x8a6cff);
  std::function<void()> before_frame = nullptr;  // runs before each frame (the application's frame logic, a clock step)

  void draw() { draw_main_window(app, services, window, accent); }
  std::function<void()> drawer() {
    return [this] { draw(); };
  }
  void frame() {
    if (before_frame) before_frame();
    ui.frame(drawer());
  }
  // The widget with this label after one frame; null when it is not drawn.
  const WidgetLogEntry* widget(std::string_view label) {
    frame();
    return ui.find_widget(label);
  }
  bool drawn(std::string_view label) { return widget(label) != nullptr; }
  // Clicks the widget with this label, enabled or not; false when it is not drawn.
  bool click(std::string_view label) {
    const WidgetLogEntry* w = widget(label);
    if (!w) return false;
    ui.click(w->centre(), drawer());
    frame();
    return true;
  }
};

}  // namespace kelvoran::ui::testing
