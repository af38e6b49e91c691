// Whether a downloaded launcher build may take the running launcher's place.
// Windows: the file's Authenticode signature must verify and its signer must be
// the running executable's signer. Elsewhere: a detached Ed25519 signature of
// the file's bytes, checked against the publisher key built into the launcher.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kelvoran::platform {

// Size of a raw Ed25519 public key and of its signatures.
inline constexpr std::size_t PUBLISHER_KEY_BYTES = 32;
inline constexpr std::size_t DETACHED_SIGNATURE_BYTES = 64;

// What a new build is checked against.
struct UpdateTrust {
  // Windows: the executable whose signer is the only one accepted (an unsigned
  // one accepts nothing).
  std::filesystem::path signer_reference;
  // Elsewhere: the publisher's raw Ed25519 public key; empty accepts nothing.
  std::vector<std::uint8_t> publisher_key;
};

// This build's trust: the running executable, and the publisher key the build
// was configured with (none by default).
UpdateTrust launcher_update_trust();

// True where the signature travels apart from the file and must be fetched
// beside it; false where it is embedded in the file.
bool update_signature_is_detached();

// Checks the file on disk. `detached_signature` is used only where the
// signature is detached. The error is a Russian text saying why it was refused.
std::expected<void, std::string> verify_update_file(const std::filesystem::path& file,
                                                    std::span<const std::uint8_t> detached_signature,
                                                    const UpdateTrust& trust);

}  // namespace kelvoran::platform
