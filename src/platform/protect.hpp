// Per-user data protection: protected bytes can be turned back only by the same
// user on the same machine (DPAPI on Windows; AES-256-GCM with a per-user key
// file readable only by its owner elsewhere).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kelvoran::platform {

// Protects the bytes; the result is opaque binary data.
std::expected<std::string, std::string> protect_data(std::string_view plain);

// Turns protected bytes back; fails for data protected by another user or machine,
// or for damaged data.
std::expected<std::string, std::string> unprotect_data(std::string_view protected_bytes);

}  // namespace kelvoran::platform
