/*
 * Protects bytes with the Windows data protection API under the current user's credentials,
 * passing no extra entropy or description, so the two calls match each other.
 */
#include "platform/protect.hpp"

#include "platform/win_error.hpp"

#include <windows.h>
#include <dpapi.h>
#include <wincrypt.h>

namespace kelvoran::platform {

namespace {

DATA_BLOB blob_of(std::string_view bytes) {
  DATA_BLOB b;
  b.cbData = static_cast<DWORD>(bytes.size());
  // DATA_BLOB holds a non-const pointer; the bytes are only passed in as input.
  b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return b;
}

}  // namespace

std::expected<std::string, std::string> protect_data(std::string_view plain) {
  DATA_BLOB in = blob_of(plain);
  DATA_BLOB out{};
  // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than show a prompt.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::unexpected("Не удалось защитить данные: " + system_error_text(GetLastError()));
  std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return result;
}

std::expected<std::string, std::string> unprotect_data(std::string_view protected_bytes) {
  DATA_BLOB in = blob_of(protected_bytes);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::unexpected("Не удалось расшифровать данные: " + system_error_text(GetLastError()));
  std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
  // Wipes the system's copy of the plain bytes before LocalFree releases it.
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return result;
}

}  // namespace kelvoran::platform
