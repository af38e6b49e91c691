/*
 * Writes a plain-text snapshot of the window, the page, launcher state and every logged widget to
 * the file named by KL_WIDGET_LOG, one tab-separated record per line. write builds the whole text
 * on each call and skips the disk when nothing changed. Otherwise it replaces the file through a
 * temporary copy.
 */
#include "app/widget_log_file.hpp"

#include "app/design/ui_memory.hpp"
#include "app/main_window.hpp"
#include "launcher/launcher_app.hpp"
#include "platform/process.hpp"
#include "util/utf8_lossy.hpp"

#include <GLFW/glfw3.h>
#include <fmt/format.h>

#include <fstream>
#include <system_error>

namespace kelvoran::ui {
namespace {

std::string_view kind_name(WidgetKind k) {
  switch (k) {
    case WidgetKind::Button: return "button";
    case WidgetKind::Checkbox: return "checkbox";
    case WidgetKind::TextField: return "text";
    case WidgetKind::Slider: return "slider";
    case WidgetKind::Label: return "label";
    case WidgetKind::Link: return "link";
    case WidgetKind::Other: break;
  }
  return "other";
}

// Labels stay on one line of the record.
std::string one_line(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return out;
}

}  // namespace

std::optional<WidgetLogFile> WidgetLogFile::from_environment() {
  // Read through the platform layer: a path in the environment is UTF-8 there on every system.
  auto path = platform::environment_variable("KL_WIDGET_LOG");
  // Unset or empty turns the log off.
  if (!path || path->empty()) return std::nullopt;
  return WidgetLogFile(path_from_utf8(*path));
}

void WidgetLogFile::write(GLFWwindow* window, const LauncherApp& app) {
  int x = 0, y = 0, w = 0, h = 0;
  glfwGetWindowPos(window, &x, &y);
  glfwGetWindowSize(window, &w, &h);
  std::string text = fmt::format("window\t{}\t{}\t{}\t{}\n", x, y, w, h);
  text += fmt::format("page\t{}\n", page_title(app.page));
  text += fmt::format("state\tpreparing={}\trunning={}\tpacks={}\tsigned_in={}\n", app.preparing_client ? 1 : 0,
                      app.game_running ? 1 : 0, app.packs.size(), app.settings.saved_user ? 1 : 0);
  if (app.last_error) text += fmt::format("error\t{}\n", one_line(*app.last_error));
  // Coordinates are rounded to whole pixels.
  for (const WidgetLogEntry& e : ui_memory().widget_log())
    text += fmt::format("widget\t{}\t{}\t{}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\t{}\n", kind_name(e.kind), e.enabled ? 1 : 0,
                        e.focused ? 1 : 0, e.min.x, e.min.y, e.max.x, e.max.y, one_line(e.label));
  if (text == last_) return;
  // Written in full to a .tmp file and then renamed over the target, so the target is only
  // replaced once the whole text is written.
  std::filesystem::path tmp = path_;
  tmp += ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    // A failed write, or a failed rename below, leaves last_ as it was, so the next call tries
    // again.
    if (!f) return;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path_, ec);
  if (!ec) last_ = std::move(text);
}

}  // namespace kelvoran::ui
