/*
 * Implements hashing, random bytes, wiping and exit behaviour with OpenSSL's EVP, RAND, cleanse
 * and init calls.
 */
#include "platform/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace kelvoran::platform {

std::optional<Sha256Digest> sha256(std::initializer_list<std::span<const std::uint8_t>> parts) {
  // The deleter frees the context on every early return.
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  for (auto part : parts)
    if (EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1) return std::nullopt;
  Sha256Digest out{};
  unsigned int len = 0;
  // Any output length other than 32 bytes is treated as failure.
  if (EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1 || len != out.size()) return std::nullopt;
  return out;
}

bool random_bytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    // RAND_bytes takes an int length, so larger buffers are filled in chunks of at most INT_MAX
    // bytes.
    size_t n = out.size() < INT_MAX ? out.size() : INT_MAX;
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) return false;
    out = out.subspan(n);
  }
  return true;
}

void secure_wipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

// OPENSSL_INIT_NO_ATEXIT keeps OpenSSL from registering its exit-time cleanup.
void keep_crypto_through_exit() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

}  // namespace kelvoran::platform
