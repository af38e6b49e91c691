// The cryptographic pieces the launcher takes from the system: SHA-256, secure
// random bytes and wiping secrets. OpenSSL on POSIX, CNG (BCrypt) on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

namespace kelvoran::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of the parts taken one after another; none when the system's hash failed.
std::optional<Sha256Digest> sha256(std::initializer_list<std::span<const std::uint8_t>> parts);

// Fills `out` from the system's cryptographic random source; false when it failed.
[[nodiscard]] bool random_bytes(std::span<std::uint8_t> out);

// Overwrites a secret so that the compiler cannot drop the stores.
void secure_wipe(void* data, std::size_t size);

// Called once before worker threads start: detached tasks may still hash or draw random
// bytes while the process exits, so the library behind this must not tear itself down
// at exit under them.
void keep_crypto_through_exit();

}  // namespace kelvoran::platform
