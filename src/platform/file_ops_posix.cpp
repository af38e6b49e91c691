/*
 * Implements the file_ops.hpp operations on POSIX with direct system calls, reporting errno in the
 * generic category. Opens, reads and writes retry when interrupted by EINTR. SharedReadFile keeps
 * its descriptor in handle_ and closes it on move-assignment and destruction. rename_no_replace
 * falls back to link plus unlink where renameat2 cannot refuse to replace. write_file_flushed and
 * replace_durably use fsync, and after a rename replace_durably also syncs the parent folder.
 */
#include "platform/file_ops.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvoran::platform {

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }
}  // namespace

std::expected<SharedReadFile, std::error_code> SharedReadFile::open(const std::filesystem::path& path) {
  // Non-blocking so that a FIFO cannot hold the open; only regular files are read.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error());
  struct stat st {};
  // If fstat itself fails, st stays zeroed, so the error returned is invalid_argument rather than
  // the fstat errno.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const auto err = S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument;
    ::close(fd);
    return std::unexpected(std::make_error_code(err));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return SharedReadFile(fd);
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
  if (handle_ != INVALID) ::close(static_cast<int>(handle_));
  handle_ = INVALID;
}

// Only EINTR is retried; a short count is returned as it is, so callers read until 0.
std::expected<std::size_t, std::error_code> SharedReadFile::read(void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // RENAME_NOREPLACE makes the kernel check for an existing destination and rename in one atomic
  // step, failing with EEXIST.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err == EEXIST) return std::make_error_code(std::errc::file_exists);
  // Only the "not supported" answers go on to the fallback; any other error, such as a missing
  // source, is returned here.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return {err, std::generic_category()};
  // The file system cannot rename without replacing: a hard link fails on an
  // existing name just the same; then the old name goes.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return std::make_error_code(std::errc::file_exists);
    return last_error();
  }
  // Between link and unlink the file has both names. If unlink fails, the new link is removed
  // again so only the old name is left, and the unlink error is returned.
  if (::unlink(from.c_str()) != 0) {
    std::error_code ec = last_error();
    ::unlink(to.c_str());
    return ec;
  }
  return {};
}

std::error_code rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return last_error();
}

namespace {

// Opens the path only in order to fsync it. An empty path means the current folder, e.g. the
// parent_path of "save.dat" is empty.
std::error_code flush_path(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.empty() ? "." : path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_error();
  std::error_code ec;
  if (::fsync(fd) != 0) ec = last_error();
  ::close(fd);
  return ec;
}

}  // namespace

std::error_code write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
  int fd;
  do {
    // The 0666 mode is narrowed by the process umask.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_error();
  std::error_code ec;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // fsync runs only when every byte was written.
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  // A close interrupted by EINTR is not reported as an error.
  if (::close(fd) != 0 && !ec && errno != EINTR) ec = last_error();
  return ec;
}

std::error_code replace_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The data of from reaches the disk before the rename, so after a crash the name to never refers
  // to unwritten data.
  if (auto ec = flush_path(from, O_RDONLY)) return ec;
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  // The new name is in place; a folder that cannot be flushed cannot undo that.
  (void)flush_path(to.parent_path(), O_RDONLY | O_DIRECTORY);
  return {};
}

std::expected<std::int64_t, std::error_code> modified_millis(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  // Whole milliseconds, rounded down (also before 1970).
  const std::int64_t seconds = st.st_mtim.tv_sec;
  // tv_nsec is never negative, so the division rounds toward earlier times even for negative
  // seconds, e.g. -2 s plus 500000000 ns gives -2000 + 500 = -1500 ms.
  return seconds * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

std::expected<FileStamp, std::error_code> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  // Gives seconds times 10^9 plus tv_nsec, e.g. 5 s and 3 ns becomes 5000000003.
  return FileStamp{S_ISDIR(st.st_mode), static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::expected<EntryKind, std::error_code> entry_kind_no_follow(const std::filesystem::path& path) {
  struct stat st {};
  // lstat describes the link itself, so a link to a folder is reported as Link, not as Directory.
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

}  // namespace kelvoran::platform
