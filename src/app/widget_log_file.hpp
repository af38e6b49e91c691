// A test switch: with KL_WIDGET_LOG set to a file path, the launcher writes
// what the last frame drew there (the window's place on the screen, the page,
// the road's state and every logged widget with its rectangle), so a driver
// outside the process can find where to click. Off in normal use.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

struct GLFWwindow;

namespace kelvoran {
class LauncherApp;
}

namespace kelvoran::ui {

class WidgetLogFile {
 public:
  // None unless the switch is set.
  static std::optional<WidgetLogFile> from_environment();

  // Writes the frame's record when it differs from the last one written
  // (through a temporary name, so a reader never sees half a file).
  void write(GLFWwindow* window, const LauncherApp& app);

 private:
  explicit WidgetLogFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  std::string last_;
};

}  // namespace kelvoran::ui
