/*
 * Reads string values from HKEY_LOCAL_MACHINE and converts them from UTF-16 to UTF-8, replacing
 * unpaired surrogates instead of failing.
 */
#include "platform/sysinfo.hpp"

#include <windows.h>

#include <vector>

namespace kelvoran::platform {
namespace {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(const wchar_t* s, size_t n) {
  std::string out;
  auto put = [&](char32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  };
  for (size_t i = 0; i < n; ++i) {
    char32_t c = static_cast<char16_t>(s[i]);
    // A high surrogate followed by a low one forms one code point: 0xD83D 0xDE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600, written as four bytes.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
      char32_t d = static_cast<char16_t>(s[i + 1]);
      if (d >= 0xDC00 && d <= 0xDFFF) {
        put(0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00));
        ++i;
        continue;
      }
    }
    // A lone high or low surrogate, including one at the very end, becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    put(c);
  }
  return out;
}

// Reads a string value of an HKLM key; grows the buffer as the system asks.
std::optional<std::string> read_string_value(const wchar_t* key_path, const wchar_t* name, bool multi_to_lines) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  std::vector<BYTE> buf(2048);
  DWORD type = 0;
  LONG rc;
  for (;;) {
    DWORD size = static_cast<DWORD>(buf.size());
    rc = RegQueryValueExW(key, name, nullptr, &type, buf.data(), &size);
    if (rc == ERROR_MORE_DATA) {
      // size holds the needed length when the system reports it; otherwise the buffer doubles.
      buf.resize(size > buf.size() ? size : buf.size() * 2);
      continue;
    }
    // On success size is the byte count written, so the buffer shrinks to it.
    if (rc == ERROR_SUCCESS) buf.resize(size);
    break;
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  // REG_MULTI_SZ is accepted only when multi_to_lines is set, as for machine_guid; any other type
  // counts as unreadable.
  if (type != REG_SZ && type != REG_EXPAND_SZ && !(multi_to_lines && type == REG_MULTI_SZ)) return std::nullopt;
  // An odd trailing byte is dropped by the division.
  std::wstring w(reinterpret_cast<const wchar_t*>(buf.data()), buf.size() / sizeof(wchar_t));
  while (!w.empty() && w.back() == L'\0') w.pop_back();
  // Inner NULs of a multi-string become line feeds after the trailing ones are dropped: "a\0b\0\0"
  // gives "a\nb".
  if (type == REG_MULTI_SZ)
    for (auto& c : w)
      if (c == L'\0') c = L'\n';
  return utf16_to_utf8_lossy(w.data(), w.size());
}

constexpr const wchar_t* CURRENT_VERSION = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

}  // namespace

std::optional<std::string> windows_product_name() {
  return read_string_value(CURRENT_VERSION, L"ProductName", false);
}

std::optional<std::string> windows_build_number() {
  return read_string_value(CURRENT_VERSION, L"CurrentBuildNumber", false);
}

std::string machine_guid() {
  // Unreadable or wrong-typed values become an empty string.
  return read_string_value(L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid", true).value_or(std::string());
}

}  // namespace kelvoran::platform
