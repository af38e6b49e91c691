// Entry point: the runtime's worker threads, then the window on the main thread.
#include "app/window.hpp"
#include "core/runtime.hpp"
#include "platform/command_line.hpp"
#include "startup.hpp"
#include "util/diagnostic.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view WINDOW_FAILED_LOG = "Error: {}\n";

int async_main(const std::vector<std::string>& args) {
  kelvoran::install_panic_handler();
  kelvoran::remove_update_leftover();
  auto result = kelvoran::ui::run_launcher_window(args);
  if (!result) {
    kelvoran::print_diagnostic(stderr, WINDOW_FAILED_LOG, result.error());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto workers = kelvoran::runtime_worker_count();
  if (!workers) {
    kelvoran::print_diagnostic(stderr, "{}\n", workers.error());
    return 1;
  }
  kelvoran::start_runtime(*workers);
  std::vector<std::string> args = kelvoran::platform::command_line_arguments(argc, argv);
  int code = async_main(args);
  // Tasks still running are abandoned with the runtime.
  std::fflush(nullptr);
  std::_Exit(code);
}
