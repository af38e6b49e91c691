// The one native window: creation, the toolkit glue and the frame loop.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

struct GLFWwindow;

namespace kelvoran {
class LauncherApp;
}

namespace kelvoran::ui {

class TextureRegistry;

inline constexpr const char* WINDOW_TITLE = "Kelvoran Launcher";
inline constexpr int WINDOW_WIDTH = 1440;
inline constexpr int WINDOW_HEIGHT = 960;
inline constexpr int WINDOW_MIN_WIDTH = 1080;
inline constexpr int WINDOW_MIN_HEIGHT = 680;

// Observers of the frame loop for the window tests; the launcher passes none.
struct WindowHooks {
  std::function<void()> draw;  // extra drawing at the end of each frame
  // After each frame is rendered, before the buffers swap; false closes the window.
  std::function<bool(GLFWwindow*, int frame)> after_render;
  // After each frame that is painted, before the buffers swap; unlike after_render
  // it leaves the loop's choice of frames to paint as it is.
  std::function<void(GLFWwindow*, int frame)> painted;
  // Once, right after the application is built (its GL context current); a
  // test may set the state the window starts from.
  std::function<void(LauncherApp&, const TextureRegistry&)> started;
};

// Opens the window, builds the application and runs frames until the window
// closes. The error text describes what could not be created.
std::expected<void, std::string> run_launcher_window(const std::vector<std::string>& args,
                                                     const WindowHooks& hooks = {});

}  // namespace kelvoran::ui
