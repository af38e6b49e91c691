// Paths from UTF-8 text (settings, manifests, the system's tools) are built one
// way on every system, so that two paths made from the same text compare equal
// even with non-ASCII characters (a Cyrillic user name on Windows).
#include "util/utf8_lossy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace kelvoran;

namespace {

std::string utf8(const char8_t* text) { return std::string(reinterpret_cast<const char*>(text)); }

TEST(Utf8Path, NonAsciiTextMakesTheSamePathEverywhere) {
  const char8_t* samples[] = {u8"C:\\Users\\Иван\\.jdks\\bin\\javaw.exe", u8"/home/Ёлка/jdk/bin/java", u8"日本/javaw.exe"};
  for (const char8_t* sample : samples) {
    const std::string text = utf8(sample);
    SCOPED_TRACE(text);
    const fs::path built = path_from_utf8(text);
    // The char8_t constructor reads UTF-8 on every system; a plain std::string
    // is read in the system's narrow code page on Windows.
    EXPECT_EQ(built, fs::path(sample));
    EXPECT_EQ(built, path_from_utf8(std::string(text)));
    EXPECT_EQ(path_to_utf8_lossy(built), text);
    EXPECT_EQ(built.filename(), fs::path(sample).filename());
  }
#ifdef _WIN32
  EXPECT_EQ(path_from_utf8(utf8(u8"C:\\Users\\Иван\\javaw.exe")).wstring(), L"C:\\Users\\\x0418\x0432\x0430\x043d\\javaw.exe");
#endif
}

TEST(Utf8Path, NonAsciiFileIsFoundByItsUtf8Name) {
  const fs::path folder = fs::temp_directory_path() / fs::path(u8"kl-путь-проверка");
  fs::create_directories(folder / fs::path(u8"Иван"));
  const std::string text = path_to_utf8_lossy(folder) + "/" + utf8(u8"Иван") + "/" + "javaw.exe";
  const fs::path made = path_from_utf8(text);
  { std::ofstream(made) << "x"; }
  std::error_code ec;
  EXPECT_TRUE(fs::exists(folder / fs::path(u8"Иван") / "javaw.exe", ec));
  EXPECT_TRUE(fs::equivalent(made, folder / fs::path(u8"Иван") / "javaw.exe", ec)) << ec.message();
  fs::remove_all(folder, ec);
}

}  // namespace
