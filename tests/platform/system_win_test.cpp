// Windows side of the system information and the file layer's link detection:
// the values are read back through the registry API itself, junctions are made
// with the system's own reparse-point call.
#include "platform/file_ops.hpp"
#include "platform/folders.hpp"
#include "platform/sysinfo.hpp"
#include "support/portable.hpp"

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace kelvoran::platform;
using kelvoran::test::narrow;
namespace fs = std::filesystem;

namespace {

// Reads a REG_SZ value under HKEY_LOCAL_MACHINE in two calls: the first, without a buffer, gives
// the size in bytes, and the second fills a wstring of size / 2 characters. A 10-character value
// reports 22 bytes including its NUL, so 11 characters are read and trimmed back to 10.
std::optional<std::string> registry_text(const wchar_t* key, const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  // Cuts the string at its first NUL, so terminators do not reach the comparison.
  value.resize(wcsnlen(value.c_str(), value.size()));
  return narrow(value);
}

constexpr const wchar_t* CURRENT_VERSION = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A junction (mount-point reparse point) at `link` to the folder `target`;
// false when the system makes none.
bool make_junction(const fs::path& target, const fs::path& link) {
  // The reparse point is set on a new, empty directory.
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory; FILE_FLAG_OPEN_REPARSE_POINT opens
  // the link itself.
  HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
  const std::wstring print = fs::absolute(target).wstring();
  const USHORT substitute_bytes = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
  const USHORT print_bytes = static_cast<USHORT>(print.size() * sizeof(wchar_t));
  // Reparse header (8 bytes), four offsets and lengths (8), both names with their NULs.
  std::vector<BYTE> buffer(16 + substitute_bytes + print_bytes + 2 * sizeof(wchar_t), 0);
  auto put16 = [&](std::size_t at, USHORT v) { std::memcpy(&buffer[at], &v, sizeof v); };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(&buffer[0], &tag, sizeof tag);
  // The data length counts every byte after the 8-byte header. With a 40-byte substitute name and
  // a 32-byte print name the buffer is 16 + 40 + 32 + 4 = 92 bytes, so the length is 84.
  put16(4, static_cast<USHORT>(buffer.size() - 8));
  put16(8, 0);
  put16(10, substitute_bytes);
  // The print name starts after the substitute name and its NUL. The zero-filled buffer already
  // holds both terminators, and the lengths leave them out.
  put16(12, static_cast<USHORT>(substitute_bytes + sizeof(wchar_t)));
  put16(14, print_bytes);
  std::memcpy(&buffer[16], substitute.c_str(), substitute_bytes);
  std::memcpy(&buffer[16 + substitute_bytes + sizeof(wchar_t)], print.c_str(), print_bytes);
  DWORD returned = 0;
  const bool made = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    nullptr, 0, &returned, nullptr);
  CloseHandle(h);
  // A failed call removes the empty directory again, so no plain folder is left at the link's
  // name.
  if (!made) RemoveDirectoryW(link.c_str());
  return made;
}

}  // namespace

// Compares the platform functions with the values read straight from the registry.
TEST(SystemInfoWin, RegistryValuesAsTheSystemHoldsThem) {
  const auto product = registry_text(CURRENT_VERSION, L"ProductName");
  ASSERT_TRUE(product.has_value());  // every Windows (and wine) has it
  EXPECT_EQ(windows_product_name(), product);
  EXPECT_EQ(windows_build_number(), registry_text(CURRENT_VERSION, L"CurrentBuildNumber"));

  const auto guid = registry_text(L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid");
  ASSERT_TRUE(guid.has_value());
  EXPECT_EQ(machine_guid(), *guid);
  // 36 characters is a GUID in hyphenated text form without braces: 32 hex digits and 4 hyphens.
  EXPECT_EQ(machine_guid().size(), 36u) << machine_guid();
}

TEST(FileOpsWin, JunctionCountsAsALink) {
  const fs::path dir = temp_dir() / ("kl-junction-" + std::to_string(GetCurrentProcessId()));
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir / "target");
  if (!make_junction(dir / "target", dir / "junction")) {
    fs::remove_all(dir, ec);
    GTEST_SKIP() << "this system makes no junctions (wine does not)";
  }
  // The junction must be reported as a Link, not as the directory it points to, while its target
  // stays a Directory.
  EXPECT_EQ(entry_kind_no_follow(dir / "junction").value(), EntryKind::Link);
  EXPECT_EQ(entry_kind_no_follow(dir / "target").value(), EntryKind::Directory);
  // The junction itself is removed first, before the folder is cleared.
  RemoveDirectoryW((dir / "junction").c_str());
  fs::remove_all(dir, ec);
}

TEST(FileOpsWin, PlainEntriesKeepTheirKind) {
  const fs::path dir = temp_dir() / ("kl-kinds-" + std::to_string(GetCurrentProcessId()));
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir / "folder");
  { std::ofstream(dir / "file.txt") << "x"; }
  EXPECT_EQ(entry_kind_no_follow(dir / "folder").value(), EntryKind::Directory);
  // A plain file is reported as Other, and a missing path gives no kind at all.
  EXPECT_EQ(entry_kind_no_follow(dir / "file.txt").value(), EntryKind::Other);
  EXPECT_FALSE(entry_kind_no_follow(dir / "missing").has_value());
  fs::remove_all(dir, ec);
}
