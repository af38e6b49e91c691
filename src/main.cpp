// Entry point: the runtime's worker threads, then the window on the main thread.
#include "app/window.hpp"
#include "core/panic_notice.hpp"
#include "core/runtime.hpp"
#include "platform/command_line.hpp"
#include "platform/failure_box.hpp"
#include "launcher/startup.hpp"
#include "util/diagnostic.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Format of the stderr line for a window failure; the failure box shows WINDOW_FAILED_TEXT
// followed by the same error text.
constexpr std::string_view WINDOW_FAILED_LOG = "Error: {}\n";
constexpr std::string_view START_FAILED_TEXT = "Не удалось запустить Kelvoran Launcher: ";
constexpr std::string_view WINDOW_FAILED_TEXT = "Не удалось открыть окно Kelvoran Launcher: ";

// Returns the process exit code: 0 when the window run succeeds, and 1 after its error is reported
// both to stderr and in a failure box.
int async_main(const std::vector<std::string>& args) {
  kelvoran::install_panic_handler();
  kelvoran::set_panic_tells_player(true);
  kelvoran::remove_update_leftover();
  auto result = kelvoran::ui::run_launcher_window(args);
  if (!result) {
    kelvoran::print_diagnostic(stderr, WINDOW_FAILED_LOG, result.error());
    kelvoran::platform::show_failure_box(std::string(WINDOW_FAILED_TEXT) + result.error());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A failure here is reported before any worker thread exists, so the process ends with 1 and the
  // runtime never starts.
  auto workers = kelvoran::runtime_worker_count();
  if (!workers) {
    kelvoran::print_diagnostic(stderr, "{}\n", workers.error());
    kelvoran::platform::show_failure_box(std::string(START_FAILED_TEXT) + workers.error());
    return 1;
  }
  kelvoran::start_runtime(*workers);
  std::vector<std::string> args = kelvoran::platform::command_line_arguments(argc, argv);
  int code = async_main(args);
  // Tasks still running are abandoned with the runtime.
  std::fflush(nullptr);
  // std::_Exit runs no static destructors or atexit handlers, so the fflush above is the only
  // flush of the C streams.
  std::_Exit(code);
}
