#include "platform/crypto.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <climits>

namespace kelvoran::platform {
namespace {

bool ok(NTSTATUS status) { return status >= 0; }

// The SHA-256 provider, opened once and kept for the life of the process (the
// handle may be shared by threads; each hash has its own object).
BCRYPT_ALG_HANDLE sha256_provider() {
  static BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!ok(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) h = nullptr;
    return h;
  }();
  return handle;
}

}  // namespace

std::optional<Sha256Digest> sha256(std::initializer_list<std::span<const std::uint8_t>> parts) {
  BCRYPT_ALG_HANDLE alg = sha256_provider();
  if (!alg) return std::nullopt;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // With no object buffer given, CNG allocates the hash object itself (Windows 7 and later).
  if (!ok(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0))) return std::nullopt;
  bool good = true;
  for (auto part : parts) {
    auto data = part;
    while (good && !data.empty()) {
      ULONG n = data.size() < ULONG_MAX ? static_cast<ULONG>(data.size()) : ULONG_MAX;
      good = ok(BCryptHashData(hash, const_cast<PUCHAR>(data.data()), n, 0));
      data = data.subspan(n);
    }
  }
  Sha256Digest out{};
  good = good && ok(BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0));
  BCryptDestroyHash(hash);
  if (!good) return std::nullopt;
  return out;
}

bool random_bytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    ULONG n = out.size() < ULONG_MAX ? static_cast<ULONG>(out.size()) : ULONG_MAX;
    if (!ok(BCryptGenRandom(nullptr, out.data(), n, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    out = out.subspan(n);
  }
  return true;
}

void secure_wipe(void* data, std::size_t size) { SecureZeroMemory(data, size); }

// CNG needs no set-up and keeps working while the process exits.
void keep_crypto_through_exit() {}

}  // namespace kelvoran::platform
