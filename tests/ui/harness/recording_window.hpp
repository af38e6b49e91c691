// Window commands for tests: records what the title bar asked for and keeps a
// maximized flag the way a window manager would.
#pragma once

#include "app/design/resize_zones.hpp"
#include "app/window_commands.hpp"

#include <string>
#include <vector>

namespace kelvoran::ui::testing {

class RecordingWindow final : public WindowCommands {
 public:
  // "minimize", "maximize", "restore", "close", "move", "resize NorthWest" …
  std::vector<std::string> commands;
  bool maximized = false;

  bool is_maximized() const override { return maximized; }
  void minimize() override { commands.emplace_back("minimize"); }
  void set_maximized(bool m) override {
    commands.emplace_back(m ? "maximize" : "restore");
    maximized = m;
  }
  void close() override { commands.emplace_back("close"); }
  void begin_move() override { commands.emplace_back("move"); }
  void begin_resize(ResizeDirection d) override { commands.push_back("resize " + std::string(direction_name(d))); }
};

}  // namespace kelvoran::ui::testing
