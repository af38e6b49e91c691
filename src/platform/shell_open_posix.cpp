/*
 * Opens addresses and folders off Windows by running xdg-open with the target as its only argument
 * and waiting for its exit code.
 */
#include "platform/shell_open.hpp"

#include "platform/process.hpp"

#include <fmt/format.h>

#include <system_error>

namespace kelvoran::platform {
namespace {

inline constexpr const char* OPENER_PROGRAM = "xdg-open";

std::expected<void, std::string> run_opener(const std::string& target, std::string_view shown) {
  ProcessSpec spec;
  spec.program = OPENER_PROGRAM;
  spec.args = {target};
  auto child = start_process(spec);
  if (!child) return std::unexpected(fmt::format(fmt::runtime(OPEN_FAILED_TEXT), shown, child.error()));
  auto code = child->wait();
  if (!code) return std::unexpected(fmt::format(fmt::runtime(OPEN_FAILED_TEXT), shown, code.error()));
  // A non-zero exit means the opener did not manage; the message names the program and its code.
  if (*code != 0)
    return std::unexpected(
        fmt::format(fmt::runtime(OPEN_FAILED_TEXT), shown, fmt::format("{} завершился с кодом {}", OPENER_PROGRAM, *code)));
  return {};
}

}  // namespace

std::expected<void, std::string> SystemShellOpener::open_address(std::string_view address) {
  if (!is_openable_address(address)) return std::unexpected(fmt::format(fmt::runtime(ADDRESS_NOT_OPENABLE_TEXT), address));
  return run_opener(std::string(address), address);
}

std::expected<void, std::string> SystemShellOpener::open_folder(const std::filesystem::path& folder) {
  // An absolute path never starts with "-", so the opener cannot take it for an option.
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(folder, ec);
  if (ec) full = folder;
  // If absolute fails and the path stays relative, "./" is put in front: "-x" becomes "./-x",
  // which no longer reads as an option.
  if (!full.is_absolute()) full = std::filesystem::path("./") / folder;
  return run_opener(full.string(), full.string());
}

ShellOpener& system_shell_opener() {
  // A function-local static, built on the first call and shared afterwards.
  static SystemShellOpener opener;
  return opener;
}

}  // namespace kelvoran::platform
