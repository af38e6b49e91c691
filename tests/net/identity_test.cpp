/*
 * Covers how the client identifies itself: the OS text and User-Agent built from the Windows
 * product name and build number, the device id kept in device.dat, and the environment values that
 * id is derived from. The Identity fixture gives each test a temporary folder named from the
 * process id and test name, and removes it afterwards. A generated id is 65 characters. Its first
 * 32 lowercase hex digits come from hashing the identity text, then a dash, then 32 hex digits
 * with '4' at a fixed place.
 */
#include "core/project_dirs.hpp"
#include "net/api_client.hpp"
#include "net/security.hpp"
#include "net/user_agent.hpp"
#include "platform/sysinfo.hpp"
#include "support/portable.hpp"
#include "support/temp_home.hpp"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kelvoran;
namespace fs = std::filesystem;

namespace {

TEST(UserAgent, OsTextAndAssembly) {
  struct Case {
    std::optional<std::string> product;
    std::optional<std::string> build;
    const char* os;
  };
  // A build of 22000 or more turns each "Windows 10" inside a longer product name into "Windows
  // 11", and a leading '+' is accepted. A leading space, trailing letter, empty, too-large or
  // missing build leaves the name alone, as does a bare "Windows 10". With no product name the
  // text is "windows".
  const Case cases[] = {
      {"Windows 10 Pro", "22631", "Windows 11 Pro"},
      {"Windows 10 Pro", "19045", "Windows 10 Pro"},
      {"Windows 10", "22631", "Windows 10"},
      {"Windows 10 Pro", "+22631", "Windows 11 Pro"},
      {"Windows 10 Pro", " 22631", "Windows 10 Pro"},
      {"Windows 10 Pro", "22631a", "Windows 10 Pro"},
      {"Windows 10 Pro", "", "Windows 10 Pro"},
      {"Windows 10 Pro", "4294967296", "Windows 10 Pro"},
      {"Windows 10 Pro", "22000", "Windows 11 Pro"},
      {"Windows 10 Pro", "21999", "Windows 10 Pro"},
      {"Windows 10 Pro", std::nullopt, "Windows 10 Pro"},
      {"Windows 10 Home Windows 10 Pro", "26100", "Windows 11 Home Windows 11 Pro"},
      {std::nullopt, "22631", "windows"},
  };
  for (auto& c : cases) EXPECT_EQ(os_text(c.product, c.build), c.os) << c.product.value_or("<none>");

  EXPECT_EQ(build_user_agent(std::string("Windows 10 Pro"), std::string("22631")),
            "Kelvoran-Launcher-Native/2026.12.3 (OS: Windows 11 Pro; Arch: x86_64)");
  EXPECT_EQ(build_user_agent(std::nullopt, std::nullopt),
            "Kelvoran-Launcher-Native/2026.12.3 (OS: windows; Arch: x86_64)");
  // A trademark sign (two bytes) and a tab each become one "?".
  EXPECT_EQ(build_user_agent(std::string("Windows\u00ae 10\tPro"), std::nullopt),
            "Kelvoran-Launcher-Native/2026.12.3 (OS: Windows? 10?Pro; Arch: x86_64)");
  // A four-byte UTF-8 sequence also collapses to one "?".
  EXPECT_EQ(build_user_agent(std::string("Wi\xF0\x9F\x98\x80n"), std::nullopt),
            "Kelvoran-Launcher-Native/2026.12.3 (OS: Wi?n; Arch: x86_64)");
  // This machine has no registry: the built-in text names "windows".
  EXPECT_EQ(USER_AGENT.get(), build_user_agent(platform::windows_product_name(), platform::windows_build_number()));
  // get() returns a reference to one stored string, so both calls see the same address.
  EXPECT_EQ(&USER_AGENT.get(), &USER_AGENT.get());
}

class Identity : public ::testing::Test {
 protected:
  // Removes leftovers of an earlier run before creating the folder afresh.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kl-identity-" + std::to_string(test::process_id()) + "-" +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string file_text() {
    std::ifstream in(dir / "data" / "device.dat", std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void write_file(const std::string& s) {
    fs::create_directories(dir / "data");
    std::ofstream(dir / "data" / "device.dat", std::ios::binary) << s;
  }
  // 65 characters, a dash at 32, lowercase hex on both sides, and '4' twelve characters into the
  // second half.
  static bool is_generated_id(const std::string& id) {
    return id.size() == 65 && id[32] == '-' &&
           id.substr(0, 32).find_first_not_of("0123456789abcdef") == std::string::npos &&
           id.substr(33).find_first_not_of("0123456789abcdef") == std::string::npos && id[33 + 12] == '4';
  }

  fs::path dir;
};

TEST_F(Identity, DeviceFileIsCreatedAndStable) {
  auto first = device_identity_in(dir / "data");
  EXPECT_TRUE(is_generated_id(first.device_id)) << first.device_id;
  // The file holds exactly the id, with no line ending.
  EXPECT_EQ(file_text(), first.device_id);
  auto second = device_identity_in(dir / "data");
  EXPECT_EQ(second.device_id, first.device_id);
  // The identity's client comes with a positive overall timeout and the shared user agent.
  EXPECT_EQ(second.client.total_timeout.count() > 0, true);
  EXPECT_EQ(second.client.user_agent, USER_AGENT.get());
}

TEST_F(Identity, DeviceFileContents) {
  std::string forty(40, 'a');
  // A stored 40-character id with surrounding whitespace is read trimmed, and the file is not
  // rewritten.
  write_file("  " + forty + "\n");
  EXPECT_EQ(device_identity_in(dir / "data").device_id, forty);
  EXPECT_EQ(file_text(), "  " + forty + "\n");  // left unchanged

  // 31 characters is too short, so a fresh id is generated and written over the file.
  write_file(std::string(31, 'b'));
  auto rebuilt = device_identity_in(dir / "data");
  EXPECT_TRUE(is_generated_id(rebuilt.device_id));
  EXPECT_EQ(file_text(), rebuilt.device_id);

  // A valid-length id followed by non-text bytes is also rejected and replaced.
  write_file(std::string(40, 'c') + "\xff\xfe");
  auto replaced = device_identity_in(dir / "data");
  EXPECT_TRUE(is_generated_id(replaced.device_id));
  EXPECT_EQ(file_text(), replaced.device_id);
}

TEST_F(Identity, NoFolderOrUnwritableFolderStillGivesAnId) {
  auto a = device_identity_in(std::nullopt);
  auto b = device_identity_in(std::nullopt);
  EXPECT_TRUE(is_generated_id(a.device_id));
  // Without a folder nothing is kept, so each call makes a new id, yet the first 32 characters,
  // taken from the machine's identity text, match.
  EXPECT_NE(a.device_id, b.device_id);
  EXPECT_EQ(a.device_id.substr(0, 32), b.device_id.substr(0, 32));

  std::ofstream(dir / "blocker") << "x";  // a file stands where the folder must be
  auto c = device_identity_in(dir / "blocker" / "data");
  EXPECT_TRUE(is_generated_id(c.device_id));
  // The blocking file is left in place rather than replaced by a folder.
  EXPECT_TRUE(fs::is_regular_file(dir / "blocker"));
}

TEST_F(Identity, LauncherDataFolderHoldsTheDeviceFile) {
  std::optional<fs::path> data;
  ApiClient a, b;
  fs::path local;
  {
    test::TempHome home;
    local = home.local();
    data = project_dirs();
    ASSERT_TRUE(data.has_value());
    // device_identity uses project_dirs, which lies under the TempHome's local folder here, so the
    // real data folder is untouched.
    a = device_identity();
    b = device_identity();
    EXPECT_EQ(a.device_id, b.device_id);
    std::ifstream in(*data / "device.dat", std::ios::binary);
    std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, a.device_id);
  }
  // Checked after TempHome ends, using the paths saved inside the block.
  EXPECT_EQ(data->lexically_relative(local), fs::path("Kelvoran") / "Launcher" / "data");
}

TEST_F(Identity, SourcesFromTheEnvironment) {
  auto saved = [](const char* n) { return test::get_env(n); };
  auto restore = [](const char* n, const std::optional<std::string>& v) {
    if (v) test::set_env(n, *v); else test::unset_env(n);
  };
  // Saved values let the end of the test restore the environment for later tests.
  auto cn = saved("COMPUTERNAME"), hn = saved("HOSTNAME"), us = saved("USER"), un = saved("USERNAME");

  test::unset_env("COMPUTERNAME");
  test::unset_env("HOSTNAME");
  test::set_env("USER", "alice");
  test::set_env("USERNAME", "bob");
  // With both computer-name variables unset the name falls back to "DESKTOP", and USER is
  // preferred over USERNAME.
  auto s = identity_sources();
  EXPECT_EQ(s.computer_name, "DESKTOP");
  EXPECT_EQ(s.user_name, "alice");

  test::set_env("HOSTNAME", "");  // set but empty: present, an empty field
  test::unset_env("USER");
  s = identity_sources();
  EXPECT_EQ(s.computer_name, "");
  EXPECT_EQ(s.user_name, "bob");
  test::unset_env("USERNAME");
  // With neither user variable set the name falls back to "USER".
  EXPECT_EQ(identity_sources().user_name, "USER");

  restore("COMPUTERNAME", cn);
  restore("HOSTNAME", hn);
  restore("USER", us);
  restore("USERNAME", un);

  IdentitySources fixed{"", "PC", "me"};
  // Fields join with '|' in order, so an empty first field leaves a leading bar.
  EXPECT_EQ(identity_text(fixed), "|PC|me");
  unsigned char d[32];
  unsigned int len = 0;
  std::string text = "|PC|me";
  EVP_Digest(text.data(), text.size(), d, &len, EVP_sha256(), nullptr);
  auto id = generate_device_id(fixed);
  // The id's first half equals the first 32 hex digits of the SHA-256 of that text, computed here
  // independently through OpenSSL.
  EXPECT_EQ(id.substr(0, 32), hex_lower(d).substr(0, 32));
}

}  // namespace
