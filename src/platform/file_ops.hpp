// File operations whose semantics differ between the systems: shared-read
// opening, renaming without replacing, durable replacing, and telling links
// from folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace kelvoran::platform {

// A file opened for reading only, sharing read, write and delete access with
// other openers, so that a file another program holds open can still be read.
class SharedReadFile {
 public:
  static std::expected<SharedReadFile, std::error_code> open(const std::filesystem::path& path);

  SharedReadFile(SharedReadFile&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID; }
  SharedReadFile& operator=(SharedReadFile&& other) noexcept;
  SharedReadFile(const SharedReadFile&) = delete;
  SharedReadFile& operator=(const SharedReadFile&) = delete;
  ~SharedReadFile();

  // Reads up to `size` bytes; 0 means end of file.
  std::expected<std::size_t, std::error_code> read(void* buffer, std::size_t size);

 private:
  static constexpr std::intptr_t INVALID = -1;
  explicit SharedReadFile(std::intptr_t handle) : handle_(handle) {}
  void close() noexcept;
  std::intptr_t handle_ = INVALID;
};

// Renames `from` to `to` (same volume) only when nothing exists under `to`,
// atomically where the system allows. An existing destination gives
// std::errc::file_exists.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to`, replacing a file under `to` (same volume).
std::error_code rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates or truncates the file, writes the bytes and flushes them to the disk
// before closing. The error is the system's own (a full disk, no access, ...).
std::error_code write_file_flushed(const std::filesystem::path& path, std::string_view bytes);

// Moves a complete file `from` over `to` (same volume) so that a power loss
// leaves under `to` either the old file or the whole new one, never an empty or
// torn one: `from` is flushed to the disk first, the move is written through
// (Windows) or the folder is flushed after it (POSIX).
std::error_code replace_durably(const std::filesystem::path& from, const std::filesystem::path& to);

// The entry's last modification, in milliseconds since 1970-01-01 UTC (negative
// before), links followed. Read from the system directly: MinGW's
// std::filesystem gives whole seconds on Windows.
std::expected<std::int64_t, std::error_code> modified_millis(const std::filesystem::path& path);

// What one system call tells of an entry, links followed: enough to see that a
// file or a folder's listing changed since it was last read.
struct FileStamp {
  bool directory = false;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // since 1970-01-01 UTC, at the file system's resolution
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
std::expected<FileStamp, std::error_code> file_stamp(const std::filesystem::path& path);

enum class EntryKind { Link, Directory, Other };

// The entry's own kind, links not followed. Symbolic links and junctions
// (name-surrogate reparse points) count as links.
std::expected<EntryKind, std::error_code> entry_kind_no_follow(const std::filesystem::path& path);

}  // namespace kelvoran::platform
