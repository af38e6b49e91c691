// The User-Agent text of the launcher, built once per process.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvoran {

inline constexpr std::string_view USER_AGENT_PRODUCT = "Kelvoran-Launcher-Native";
inline constexpr std::string_view USER_AGENT_VERSION = "2026.12.3";

// The OS text from the two registry values: "Windows 10 " becomes
// "Windows 11 " from build 22000 on; no product name gives "windows".
std::string os_text(const std::optional<std::string>& product_name, const std::optional<std::string>& build_number);

// The assembled text for the given registry values, plain printable ASCII.
std::string build_user_agent(const std::optional<std::string>& product_name,
                             const std::optional<std::string>& build_number);
// The assembled text for this machine.
std::string build_user_agent();

// `USER_AGENT`: built on first use (concurrent first users wait for it).
struct UserAgentText {
  const std::string& get() const;
  operator const std::string&() const { return get(); }
};
inline constexpr UserAgentText USER_AGENT{};

}  // namespace kelvoran
