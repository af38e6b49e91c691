// System information used to identify the installation and the client.
#pragma once

#include <optional>
#include <string>

namespace kelvoran::platform {

// String values of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion, as UTF-8
// (invalid UTF-16 becomes U+FFFD, trailing NULs dropped); none when unreadable.
// Elsewhere there is no such value.
std::optional<std::string> windows_product_name();
std::optional<std::string> windows_build_number();

// `MachineGuid` under HKLM\SOFTWARE\Microsoft\Cryptography (REG_SZ,
// REG_EXPAND_SZ or REG_MULTI_SZ, whose inner NULs become line feeds); empty
// when unreadable or of another type. Elsewhere: /etc/machine-id, trimmed.
std::string machine_guid();

}  // namespace kelvoran::platform
