/*
 * Copies one regular file's bytes into a new or truncated destination on POSIX, then gives the
 * copy the source's permission bits and its access and modification times. An in-kernel
 * copy_file_range loop runs first, and a buffered read/write loop takes over for whatever it left.
 * Errors come back as the strerror text of their errno. Fd closes both descriptors on every early
 * return.
 */
#include "platform/file_copy.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvoran::platform {
namespace {

// Owns one descriptor and closes it when it goes out of scope; -1 means there is nothing to close.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::unexpected<std::string> fail(int e) { return std::unexpected(std::string(std::strerror(e))); }

}  // namespace

std::expected<void, std::string> copy_file_with_attributes(const std::filesystem::path& from,
                                                           const std::filesystem::path& to) {
  Fd src;
  src.fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (src.fd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(src.fd, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);

  Fd dst;
  dst.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (dst.fd < 0 && errno == EACCES) {
    // A read-only file in the way is still overwritten, as the system copy does.
    ::chmod(to.c_str(), 0600);
    dst.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  if (dst.fd < 0) return fail(errno);

  // This is the byte count at open time, e.g. a 100-byte file whose first copy_file_range returns
  // 60 leaves 40.
  off_t left = st.st_size;
  while (left > 0) {
    ssize_t n = ::copy_file_range(src.fd, nullptr, dst.fd, nullptr, static_cast<size_t>(left), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // fall back to read/write below (other file system, or file shrank)
    left -= n;
  }
  // With null offsets, copy_file_range advanced the file positions, so this loop continues where
  // it stopped and reads to end of file rather than to st_size.
  if (left > 0) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(src.fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(errno);
      if (n == 0) break;
      for (ssize_t off = 0; off < n;) {
        ssize_t w = ::write(dst.fd, buf + off, static_cast<size_t>(n - off));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return fail(errno);
        off += w;
      }
    }
  }

  // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits of st_mode.
  if (::fchmod(dst.fd, st.st_mode & 07777) != 0) return fail(errno);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(dst.fd, times) != 0) return fail(errno);
  // dst.fd is reset on both paths, so the destructor does not close the descriptor a second time.
  if (::close(dst.fd) != 0) {
    dst.fd = -1;
    return fail(errno);
  }
  dst.fd = -1;
  return {};
}

}  // namespace kelvoran::platform
