// A shell opener for tests: records every request and answers as told, never
// starting a process. It applies the same address rule as the system opener.
#pragma once

#include "platform/shell_open.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran::test {

class RecordingShellOpener final : public platform::ShellOpener {
 public:
  std::vector<std::string> addresses;             // accepted addresses, in order
  std::vector<std::string> refused;               // addresses refused by the rule
  std::vector<std::filesystem::path> folders;     // folders, in order
  std::optional<std::string> fail_with;           // answer every accepted request with this error

  std::expected<void, std::string> open_address(std::string_view address) override {
    if (!platform::is_openable_address(address)) {
      refused.emplace_back(address);
      return std::unexpected(std::string("refused"));
    }
    addresses.emplace_back(address);
    if (fail_with) return std::unexpected(*fail_with);
    return {};
  }
  std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override {
    folders.push_back(folder);
    if (fail_with) return std::unexpected(*fail_with);
    return {};
  }
};

}  // namespace kelvoran::test
