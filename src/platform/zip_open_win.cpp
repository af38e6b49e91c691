#include "platform/zip_open.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <zip.h>

namespace kelvoran::platform {

zip* open_zip_for_reading(const std::filesystem::path& path, int& code) {
  code = ZIP_ER_OK;
  // libzip's own opening shares no delete access; this handle does.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    code = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ZIP_ER_NOENT : ZIP_ER_OPEN;
    return nullptr;
  }
  // Reserved names ("CON", "NUL", ...) open devices; only disk files are archives.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    code = ZIP_ER_OPEN;
    return nullptr;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_win32handle_create(h, 0, -1, &error);  // closes the handle when freed
  if (source == nullptr) {
    ::CloseHandle(h);
    code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    return nullptr;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    code = zip_error_code_zip(&error);
  }
  zip_error_fini(&error);
  return archive;
}

}  // namespace kelvoran::platform
