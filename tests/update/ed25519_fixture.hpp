// A throw-away Ed25519 publisher for the update tests: a fresh key pair and
// detached signatures made with OpenSSL.
#pragma once

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran::test {

// Each instance makes a fresh Ed25519 key pair. It hands out the raw public key and signs messages
// with it, and OpenSSL failures show up as test failures rather than exceptions.
class Publisher {
 public:
  // EVP_PKEY_free is bound as the deleter, so the key is freed with the Publisher.
  Publisher() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {}

  std::vector<std::uint8_t> public_key() const {
    // An Ed25519 public key is 32 raw bytes, and OpenSSL writes the real length back into n.
    std::vector<std::uint8_t> raw(32);
    std::size_t n = raw.size();
    EXPECT_EQ(EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &n), 1);
    raw.resize(n);
    return raw;
  }

  std::string sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 signs in one shot with no separate digest, hence the null digest and a single
    // EVP_DigestSign over the whole message.
    EXPECT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()), 1);
    // An Ed25519 signature is 64 bytes, trimmed to the length OpenSSL reports.
    std::string sig(64, '\0');
    std::size_t n = sig.size();
    EXPECT_EQ(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size()),
              1);
    sig.resize(n);
    return sig;
  }

 private:
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_;
};

}  // namespace kelvoran::test
