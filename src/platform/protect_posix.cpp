/*
 * Seals bytes for the current user off Windows with AES-256-GCM under a 32-byte key kept in a
 * per-user file. protect_data loads the key, creating it on first use, and emits a version byte, a
 * random nonce, the ciphertext and the tag. unprotect_data checks that layout and reads the same
 * key file. Its tag check then rejects damaged data or data sealed under another key.
 */
#include "platform/protect.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/folders.hpp"

namespace kelvoran::platform {

namespace {

// Layout: 1 version byte, 12 nonce bytes, a ciphertext as long as the plain bytes, then 16 tag
// bytes; 5 plain bytes become 34 protected ones.
constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;
constexpr unsigned char FORMAT_VERSION = 1;
// Authenticated as associated data on both sides but never stored, so a different label makes
// every tag check fail.
constexpr std::string_view AAD = "kelvoran-protect";

using Key = std::array<unsigned char, KEY_SIZE>;

std::string errno_text(int err) { return std::generic_category().message(err); }

// Without the per-user LocalAppData folder neither protecting nor unprotecting can proceed.
std::expected<std::filesystem::path, std::string> key_path() {
  auto local = known_folder(KnownFolder::LocalAppData);
  if (!local) return std::unexpected(std::string("папка данных пользователя не найдена"));
  return *local / "Kelvoran" / "Launcher" / "protect.key";
}

std::expected<Key, std::string> read_key(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(errno_text(errno));
  Key key{};
  std::size_t got = 0;
  // Loops over short and interrupted reads; end of file or an error stops it early with got short.
  while (got < KEY_SIZE) {
    ssize_t n = ::read(fd, key.data() + got, KEY_SIZE - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A successful extra byte means the file is longer than a key; both short and long files count
  // as a damaged key.
  unsigned char extra = 0;
  bool longer = ::read(fd, &extra, 1) > 0;
  ::close(fd);
  if (got != KEY_SIZE || longer) return std::unexpected(std::string("ключ защиты повреждён"));
  return key;
}

// The key file is made once, readable by its owner only; a new file is fully
// written under a temporary name and then linked, so a reader never sees half a key.
std::expected<Key, std::string> load_or_create_key() {
  auto path = key_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  if (std::filesystem::exists(*path, ec)) return read_key(*path);

  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
    return std::unexpected(std::string("нет источника случайных чисел"));
  std::filesystem::path tmp = *path;
  // The process id keeps two processes creating the key at once out of each other's temporary.
  tmp += ".tmp" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(errno_text(errno));
  ::fchmod(fd, 0600);
  // fsync makes the bytes durable before the final name appears; errno is kept before close can
  // change it.
  bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  int write_err = errno;
  ::close(fd);
  if (!ok) {
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(write_err));
  }
  // link, unlike rename, never replaces an existing name: of two racing processes the first to
  // link sets the key and the other gets EEXIST.
  int linked = ::link(tmp.c_str(), path->c_str());
  int link_err = errno;
  ::unlink(tmp.c_str());
  if (linked != 0 && link_err != EEXIST) return std::unexpected(errno_text(link_err));
  // Another process may have won the race: its key is the one to use.
  return read_key(*path);
}

// Frees the cipher context on every return path.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

}  // namespace

// A new random nonce per call, so the same bytes protected twice give different results.
std::expected<std::string, std::string> protect_data(std::string_view plain) {
  auto key = load_or_create_key();
  if (!key) return std::unexpected("Не удалось защитить данные: " + key.error());
  std::array<unsigned char, NONCE_SIZE> nonce{};
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1)
    return std::unexpected(std::string("Не удалось защитить данные: нет источника случайных чисел"));

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string out;
  out.resize(1 + NONCE_SIZE + plain.size() + TAG_SIZE);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  o[0] = FORMAT_VERSION;
  std::memcpy(o + 1, nonce.data(), NONCE_SIZE);
  int len = 0;
  // Stops at the first failing step. GCM gives as many cipher bytes as plain ones, so Final adds
  // none and the tag lands right after the ciphertext.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce.data()) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(AAD.data()),
                              static_cast<int>(AAD.size())) == 1 &&
            EVP_EncryptUpdate(ctx.get(), o + 1 + NONCE_SIZE, &len,
                              reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), o + 1 + NONCE_SIZE + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG_SIZE),
                                o + 1 + NONCE_SIZE + plain.size()) == 1;
  if (!ok) return std::unexpected(std::string("Не удалось защитить данные: ошибка шифрования"));
  return out;
}

std::expected<std::string, std::string> unprotect_data(std::string_view protected_bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(protected_bytes.data());
  // Anything under 29 bytes (version, nonce and tag around an empty body) or with another version
  // byte is refused before the key is read.
  if (protected_bytes.size() < 1 + NONCE_SIZE + TAG_SIZE || in[0] != FORMAT_VERSION)
    return std::unexpected(std::string("Не удалось расшифровать данные: неизвестный формат"));
  auto path = key_path();
  if (!path) return std::unexpected("Не удалось расшифровать данные: " + path.error());
  // Reads rather than creates the key: a fresh key could open nothing protected before.
  auto key = read_key(*path);
  if (!key) return std::unexpected("Не удалось расшифровать данные: " + key.error());

  // Example: 34 protected bytes leave a 5-byte body at offsets 13 to 17 and the tag at 18 to 33.
  const std::size_t body = protected_bytes.size() - 1 - NONCE_SIZE - TAG_SIZE;
  std::string out(body, '\0');
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  unsigned char tag[TAG_SIZE];
  std::memcpy(tag, in + 1 + NONCE_SIZE + body, TAG_SIZE);
  // The expected tag must be set before Final, which compares it and fails on a mismatch; out is
  // then dropped.
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), in + 1) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(AAD.data()),
                              static_cast<int>(AAD.size())) == 1 &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, in + 1 + NONCE_SIZE,
                              static_cast<int>(body)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_SIZE), tag) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &len) == 1;
  if (!ok) return std::unexpected(std::string("Не удалось расшифровать данные: данные повреждены или защищены другим пользователем"));
  return out;
}

}  // namespace kelvoran::platform
