// Opening a web address in the system's browser and a folder in its file
// manager. The address or path is handed to the system's opener as data (an
// argument of its own, never text of a command line), and the call waits until
// the opener has reported whether it managed. Blocking: a short wait on the UI
// thread is accepted by the pages that use it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvoran::platform {

inline constexpr std::string_view ADDRESS_NOT_OPENABLE_TEXT = "Адрес не открывается в браузере: {}";
inline constexpr std::string_view OPEN_FAILED_TEXT = "Не удалось открыть {}: {}";

// Only http and https addresses with a host are opened; nothing with spaces or
// control characters (an opener could split or misread them).
inline bool is_openable_address(std::string_view address) {
  auto starts_with_nocase = [&](std::string_view prefix) {
    if (address.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = address[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  std::size_t rest = 0;
  if (starts_with_nocase("https://"))
    rest = 8;
  else if (starts_with_nocase("http://"))
    rest = 7;
  else
    return false;
  if (rest >= address.size() || address[rest] == '/' || address[rest] == '?' || address[rest] == '#') return false;
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

class ShellOpener {
 public:
  virtual ~ShellOpener() = default;
  // Refuses anything but an openable address (see is_openable_address).
  virtual std::expected<void, std::string> open_address(std::string_view address) = 0;
  virtual std::expected<void, std::string> open_folder(const std::filesystem::path& folder) = 0;
};

// xdg-open on POSIX, the shell's "open" verb on Windows.
class SystemShellOpener final : public ShellOpener {
 public:
  std::expected<void, std::string> open_address(std::string_view address) override;
  std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override;
};

// The opener the launcher uses (a SystemShellOpener).
ShellOpener& system_shell_opener();

}  // namespace kelvoran::platform
