// Windows side of the update signature check, on copies of this test binary
// signed at build time by two throw-away publishers (see win/cross_build.cmake).
#include "platform/folders.hpp"
#include "platform/update_signature.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace kelvoran::platform;
namespace fs = std::filesystem;

namespace {

// Signed copies sit in a "signed" folder beside the running test binary; value() assumes the
// binary's own path was found.
fs::path signed_copy(const char* name) { return executable_path().value().parent_path() / "signed" / name; }

// Checks one file with only the signer reference set and folds the outcome into one string:
// "accepted" on success, otherwise the refusal text, so tests compare texts directly.
std::string refusal(const fs::path& reference, const fs::path& file) {
  UpdateTrust trust;
  trust.signer_reference = reference;
  auto r = verify_update_file(file, {}, trust);
  return r ? std::string("accepted") : r.error();
}

// Wine verifies the digest and reads the signer, but takes any root as trusted.
bool under_wine() {
  // wine_get_version is exported by Wine's ntdll and not by the Windows one, so finding it tells
  // the two apart.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class SignedCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without ref_a.exe, which the build makes only when its signing tools exist, each fixture
    // test is skipped instead of failed.
    if (!fs::exists(signed_copy("ref_a.exe"))) GTEST_SKIP() << "no signed copies (openssl or osslsigncode missing)";
  }
};

}  // namespace

TEST(UpdateSignatureWin, EmbeddedSignatureAndTheRunningBuildAsReference) {
  EXPECT_FALSE(update_signature_is_detached());
  EXPECT_EQ(launcher_update_trust().signer_reference, executable_path().value());
}

TEST(UpdateSignatureWin, UnsignedRunningBuildAcceptsNothing) {
  const std::string unsigned_running =
      "текущая сборка лаунчера не подписана, поэтому новой сборке нечем подтвердить издателя";
  // The test binary itself is unsigned; used as reference, or with an empty reference path, it
  // gives the unsigned-build refusal.
  EXPECT_EQ(refusal(executable_path().value(), executable_path().value()), unsigned_running);
  EXPECT_EQ(refusal(fs::path(), executable_path().value()), unsigned_running);
  // Even a signed new build is refused while the reference is unsigned.
  if (fs::exists(signed_copy("new_a.exe"))) {
    EXPECT_EQ(refusal(executable_path().value(), signed_copy("new_a.exe")), unsigned_running);
  }
}

TEST_F(SignedCopies, OnlyABuildOfTheSameSignerPasses) {
  const auto reference = signed_copy("ref_a.exe");
  // The test publishers are self-signed: Windows itself refuses their root.
  if (under_wine())
    EXPECT_EQ(refusal(reference, signed_copy("new_a.exe")), "accepted");
  else
    EXPECT_TRUE(refusal(reference, signed_copy("new_a.exe")).starts_with("текущая сборка лаунчера не подписана"));
  // new_b.exe comes from the second publisher and is refused in either direction, while the
  // unsigned test binary checked against a signed reference gets its own text.
  EXPECT_EQ(refusal(reference, signed_copy("new_b.exe")), "файл подписан другим издателем");
  EXPECT_EQ(refusal(signed_copy("new_b.exe"), signed_copy("new_a.exe")), "файл подписан другим издателем");
  EXPECT_EQ(refusal(reference, executable_path().value()), "файл не подписан");
}

TEST_F(SignedCopies, ChangedBytesBreakTheSignature) {
  auto tampered = temp_dir() / "kl-update-tampered.exe";
  fs::copy_file(signed_copy("new_a.exe"), tampered, fs::copy_options::overwrite_existing);
  {
    std::fstream f(tampered, std::ios::in | std::ios::out | std::ios::binary);
    // Flips the lowest bit of the byte at offset 200000 in the copy; the stream closes at the end
    // of the block, so the change is on disk before the check.
    f.seekg(200'000);
    char c = 0;
    f.read(&c, 1);
    c = static_cast<char>(c ^ 1);
    f.seekp(200'000);
    f.write(&c, 1);
  }
  auto text = refusal(signed_copy("ref_a.exe"), tampered);
  EXPECT_TRUE(text.starts_with("подпись файла недействительна: ")) << text;
  EXPECT_NE(text.find("(0x80096010)"), std::string::npos) << text;  // the digest no longer matches
  fs::remove(tampered);
}
