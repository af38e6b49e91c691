/*
 * Checks a downloaded build against a detached Ed25519 signature with OpenSSL. The publisher key
 * comes from a hex text fixed at build time and is decoded on each launcher_update_trust call.
 * verify_update_file checks the key and signature sizes, loads the key, reads the whole file into
 * memory and verifies the signature over those bytes, mapping each failing step to one Russian
 * message.
 */
#include "platform/update_signature.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

namespace kelvoran::platform {

namespace {

constexpr std::string_view TEXT_NO_KEY = "в эту сборку лаунчера не встроен ключ издателя обновлений";
constexpr std::string_view TEXT_BAD_KEY = "встроенный ключ издателя обновлений повреждён";
constexpr std::string_view TEXT_NO_SIGNATURE = "подпись файла отсутствует или повреждена";
constexpr std::string_view TEXT_UNREADABLE = "не удалось прочитать файл для проверки подписи";
constexpr std::string_view TEXT_MISMATCH = "подпись файла не совпадает с ключом издателя";

#ifndef KL_UPDATE_PUBLISHER_KEY
#define KL_UPDATE_PUBLISHER_KEY ""
#endif
constexpr std::string_view BUILT_IN_KEY_HEX = KL_UPDATE_PUBLISHER_KEY;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::uint8_t> key_from_hex(std::string_view hex) {
  std::vector<std::uint8_t> key;
  // Any length other than two hex digits per key byte (64) gives an empty key, which
  // verify_update_file refuses as having no key.
  if (hex.size() != PUBLISHER_KEY_BYTES * 2) return key;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_digit(hex[i]);
    int lo = hex_digit(hex[i + 1]);
    // One bad digit discards the whole key rather than keeping a partial one.
    if (hi < 0 || lo < 0) return {};
    key.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return key;
}

std::optional<std::vector<unsigned char>> read_whole(const std::filesystem::path& file) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!f) return std::nullopt;
  std::vector<unsigned char> bytes;
  // 64 KiB chunks; a read shorter than the buffer means end of file or an error, told apart by
  // ferror below.
  unsigned char buf[1 << 16];
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    bytes.insert(bytes.end(), buf, buf + n);
    if (n < sizeof buf) break;
  }
  if (std::ferror(f.get())) return std::nullopt;
  return bytes;
}

}  // namespace

UpdateTrust launcher_update_trust() {
  UpdateTrust trust;
  trust.publisher_key = key_from_hex(BUILT_IN_KEY_HEX);
  return trust;
}

bool update_signature_is_detached() { return true; }

std::expected<void, std::string> verify_update_file(const std::filesystem::path& file,
                                                    std::span<const std::uint8_t> detached_signature,
                                                    const UpdateTrust& trust) {
  // Checks run cheapest first, so a missing key or a wrongly sized signature is reported before
  // the file is opened.
  if (trust.publisher_key.empty()) return std::unexpected(std::string(TEXT_NO_KEY));
  if (trust.publisher_key.size() != PUBLISHER_KEY_BYTES) return std::unexpected(std::string(TEXT_BAD_KEY));
  if (detached_signature.size() != DETACHED_SIGNATURE_BYTES) return std::unexpected(std::string(TEXT_NO_SIGNATURE));

  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, trust.publisher_key.data(), trust.publisher_key.size()),
      &EVP_PKEY_free);
  if (!key) return std::unexpected(std::string(TEXT_BAD_KEY));

  auto bytes = read_whole(file);
  if (!bytes) return std::unexpected(std::string(TEXT_UNREADABLE));

  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest type is null, as OpenSSL requires for Ed25519, which hashes internally.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return std::unexpected(std::string(TEXT_BAD_KEY));
  // Ed25519 signs the whole message at once; there is no streaming form.
  int ok = EVP_DigestVerify(ctx.get(), detached_signature.data(), detached_signature.size(), bytes->data(),
                            bytes->size());
  // EVP_DigestVerify returns 1 only for a valid signature; 0 and negative error results are both
  // reported as a mismatch.
  if (ok != 1) return std::unexpected(std::string(TEXT_MISMATCH));
  return {};
}

}  // namespace kelvoran::platform
