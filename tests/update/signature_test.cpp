// The POSIX update signature check: a detached Ed25519 signature of the file's
// bytes against the publisher key.
#include "platform/update_signature.hpp"

#include "support/temp_dir.hpp"

#include "ed25519_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvoran {
namespace {

using test::TempDir;
using test::write_file;

// Copies each char of the string into one byte, so the fixture's signature strings can be passed
// where verify_update_file takes bytes.
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(UpdateSignature, OnlyTheFileThePublisherSignedPasses) {
  TempDir dir;
  test::Publisher publisher;
  test::Publisher stranger;
  // The file is 70,005 bytes (2 + 70,000 + 3); the case with a trailing "!" signs 70,006 bytes, of
  // which these are the prefix.
  const std::string content = "MZ" + std::string(70'000, 'x') + "end";
  auto file = dir / "KelvoranLauncher.exe.new";
  write_file(file, content);
  platform::UpdateTrust trust;
  trust.publisher_key = publisher.public_key();

  // On this platform the signature is a separate byte string passed beside the file, not something
  // read out of the file.
  EXPECT_TRUE(platform::update_signature_is_detached());
  EXPECT_TRUE(platform::verify_update_file(file, bytes(publisher.sign(content)), trust));

  // Each case changes one input from the accepted call above and names the message expected: a
  // wrong signature of the right shape, a signature of the wrong shape, an empty key or a 31-byte
  // key.
  struct Case {
    const char* name;
    std::string signature;
    std::vector<std::uint8_t> key;
    const char* error;
  } cases[] = {
      {"stranger's signature", stranger.sign(content), trust.publisher_key,
       "подпись файла не совпадает с ключом издателя"},
      {"signature of other bytes", publisher.sign(content + "!"), trust.publisher_key,
       "подпись файла не совпадает с ключом издателя"},
      {"no signature", "", trust.publisher_key, "подпись файла отсутствует или повреждена"},
      {"signature too long", publisher.sign(content) + "x", trust.publisher_key,
       "подпись файла отсутствует или повреждена"},
      {"no key", publisher.sign(content), {}, "в эту сборку лаунчера не встроен ключ издателя обновлений"},
      {"short key", publisher.sign(content), std::vector<std::uint8_t>(31, 1),
       "встроенный ключ издателя обновлений повреждён"},
  };
  for (const auto& c : cases) {
    // A fresh trust per case holds only that case's key, so the empty vector stands for a build
    // with no key at all.
    platform::UpdateTrust t;
    t.publisher_key = c.key;
    auto r = platform::verify_update_file(file, bytes(c.signature), t);
    // ASSERT stops the loop before error() is read on a result that unexpectedly succeeded.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }

  // A valid signature does not help a file that cannot be read; that failure has its own message.
  auto missing = platform::verify_update_file(dir / "absent", bytes(publisher.sign(content)), trust);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "не удалось прочитать файл для проверки подписи");
}

TEST(UpdateSignature, BuildWithoutAConfiguredKeyAcceptsNothing) {
  auto trust = platform::launcher_update_trust();
  // Only meaningful for builds with no embedded key; any other build skips.
  if (!trust.publisher_key.empty()) GTEST_SKIP() << "this build was configured with a publisher key";
  TempDir dir;
  write_file(dir / "f", "MZ");
  // The 64 bytes match Ed25519's signature length, so the expected error comes from the empty key
  // rather than the signature's size.
  auto r = platform::verify_update_file(dir / "f", std::vector<std::uint8_t>(64, 0), trust);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "в эту сборку лаунчера не встроен ключ издателя обновлений");
}

}  // namespace
}  // namespace kelvoran
