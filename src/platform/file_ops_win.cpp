/*
 * Implements file_ops.hpp on Windows with Win32 calls on wide paths. Errors carry GetLastError
 * codes in the system category, except where the code maps them to std::errc. SharedReadFile
 * stores its HANDLE as an intptr_t, and as_handle converts it back. Times arrive as FILETIME ticks
 * counted from 1601 and are shifted to 1970 before being scaled to milliseconds or nanoseconds.
 */
#include "platform/file_ops.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kelvoran::platform {

namespace {
std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

std::expected<SharedReadFile, std::error_code> SharedReadFile::open(const std::filesystem::path& path) {
  // The three share flags let other programs keep the file open, write to it or delete it while it
  // is read here.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  // Reserved names ("CON", "NUL", ...) open devices; only disk files are read.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  return SharedReadFile(reinterpret_cast<std::intptr_t>(h));
}

SharedReadFile& SharedReadFile::operator=(SharedReadFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = INVALID;
  }
  return *this;
}

SharedReadFile::~SharedReadFile() { close(); }

void SharedReadFile::close() noexcept {
  if (handle_ != INVALID) ::CloseHandle(as_handle(handle_));
  handle_ = INVALID;
}

std::expected<std::size_t, std::error_code> SharedReadFile::read(void* buffer, std::size_t size) {
  // Caps one call at 0x40000000 bytes so the size fits the DWORD that ReadFile takes. A larger
  // buffer just gets a short read, which callers handle by reading again until 0.
  DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  DWORD got = 0;
  // At end of file ReadFile succeeds with 0 bytes, which becomes the 0 that means end.
  if (!::ReadFile(as_handle(handle_), buffer, want, &got, nullptr)) return std::unexpected(last_error());
  return static_cast<std::size_t>(got);
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing destination.
  if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
  // Either code is taken to mean an existing destination and is mapped to file_exists.
  DWORD err = ::GetLastError();
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return std::make_error_code(std::errc::file_exists);
  return {static_cast<int>(err), std::system_category()};
}

std::error_code rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  return last_error();
}

std::error_code write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
  // Share mode 0 keeps other openers out while the file is written, and CREATE_ALWAYS truncates an
  // existing file.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  std::error_code ec;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t left = bytes.size() - done;
    // Each WriteFile is capped at 0x40000000 bytes, e.g. 0x50000000 bytes go out as one capped
    // call followed by one of 0x10000000.
    const DWORD want = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD wrote = 0;
    if (!::WriteFile(h, bytes.data() + done, want, &wrote, nullptr)) {
      ec = last_error();
      break;
    }
    done += wrote;
  }
  // The flush runs only after every byte was written.
  if (!ec && !::FlushFileBuffers(h)) ec = last_error();
  // A close failure is reported only when nothing failed before it.
  if (!::CloseHandle(h) && !ec) ec = last_error();
  return ec;
}

std::error_code replace_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The file is opened for writing because FlushFileBuffers needs a handle with write access. The
  // share flags let it stay open elsewhere.
  HANDLE h = ::CreateFileW(from.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  const bool flushed = ::FlushFileBuffers(h);
  std::error_code ec = flushed ? std::error_code{} : last_error();
  ::CloseHandle(h);
  // The handle is closed before the move, so this process does not hold from open while it is
  // renamed.
  if (ec) return ec;
  // Write-through: the move is on the disk when the call returns.
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  return last_error();
}

std::expected<std::int64_t, std::error_code> modified_millis(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::unexpected(last_error());
  // 100-nanosecond ticks since 1601-01-01.
  const auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                               data.ftLastWriteTime.dwLowDateTime);
  const std::int64_t since_1970 = ticks - 116'444'736'000'000'000LL;
  // Negative values round toward earlier times, as floor division would, e.g. -15000 ticks gives
  // -((15000 + 9999) / 10000) = -2 ms, not -1.
  return since_1970 >= 0 ? since_1970 / 10'000 : -((-since_1970 + 9'999) / 10'000);
}

// Opens the entry with FILE_FLAG_BACKUP_SEMANTICS, which CreateFileW needs before it will open a
// folder, and asks only for FILE_READ_ATTRIBUTES.
std::expected<FileStamp, std::error_code> file_stamp(const std::filesystem::path& path) {
  // GetFileAttributesEx follows links for the attributes but reports a link's
  // own times; opening the entry gives the target's, as stat does.
  HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(h, &info);
  // The error is captured before CloseHandle, which could overwrite the last error.
  const std::error_code failure = ok ? std::error_code{} : last_error();
  ::CloseHandle(h);
  if (!ok) return std::unexpected(failure);
  const auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                               info.ftLastWriteTime.dwLowDateTime);
  // The size joins the high and low DWORDs, and the time is ticks since 1970 times 100, e.g. 3
  // ticks after 1970 gives 300 ns.
  return FileStamp{(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                   (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                   (ticks - 116'444'736'000'000'000LL) * 100};
}

std::expected<EntryKind, std::error_code> entry_kind_no_follow(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::unexpected(last_error());
  // Only reparse points need their tag; FindFirstFileW on the path reports the entry itself, tag
  // included.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    WIN32_FIND_DATAW find{};
    HANDLE h = ::FindFirstFileW(path.c_str(), &find);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    ::FindClose(h);
    // dwReserved0 holds the reparse tag; name surrogates are links and junctions.
    if (IsReparseTagNameSurrogate(find.dwReserved0)) return EntryKind::Link;
  }
  // Reparse points that are not name surrogates fall through to here and count as Directory or
  // Other by their attributes.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
  return EntryKind::Other;
}

}  // namespace kelvoran::platform
