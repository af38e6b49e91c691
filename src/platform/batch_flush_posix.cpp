#include "platform/batch_flush.hpp"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvoran::platform {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

int open_retrying(const fs::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int sync_range_retrying(int fd, unsigned flags) {
  int rc;
  do {
    rc = ::sync_file_range(fd, 0, 0, flags);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

// A flush per file costs a journal commit or at least a disk cache flush each
// (about a millisecond apiece here, seconds for a pack). Instead: write-back
// starts for every file, then each file's own write-back is waited for (which
// reports its write errors), then one syncfs per file system commits the
// names, sizes and folders of all of them and flushes the disk's cache once.
std::vector<std::error_code> flush_batch(std::span<const fs::path> files, const std::atomic<bool>* cancel) {
  std::vector<std::error_code> result(files.size());
  std::vector<dev_t> device(files.size());
  // One descriptor per file system, opened before anything is flushed so that
  // syncfs reports every failure from here on.
  std::map<dev_t, int> file_systems;
  auto finish = [&](bool cancelled) {
    for (auto& [dev, fd] : file_systems) ::close(fd);
    if (cancelled)
      for (auto& ec : result)
        if (!ec) ec = std::make_error_code(std::errc::operation_canceled);
    return result;
  };
  // Nothing is confirmed before the syncfs at the end, so a cancel at any
  // point leaves every file unconfirmed.
  auto stopped = [&] { return cancel && cancel->load(); };

  for (std::size_t i = 0; i < files.size(); ++i) {
    if (stopped()) return finish(true);
    const int fd = open_retrying(files[i], O_RDONLY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      result[i] = last_error();
      if (fd >= 0) ::close(fd);
      continue;
    }
    device[i] = st.st_dev;
    if (sync_range_retrying(fd, SYNC_FILE_RANGE_WRITE) != 0) result[i] = last_error();
    if (!file_systems.contains(st.st_dev)) {
      file_systems[st.st_dev] = fd;
      continue;
    }
    ::close(fd);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (result[i]) continue;
    if (stopped()) return finish(true);
    const int fd = open_retrying(files[i], O_RDONLY);
    if (fd < 0) {
      result[i] = last_error();
      continue;
    }
    if (sync_range_retrying(fd, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
      result[i] = last_error();
    ::close(fd);
  }
  for (const auto& [dev, fd] : file_systems) {
    if (stopped()) return finish(true);
    if (::syncfs(fd) == 0) continue;
    const std::error_code ec = last_error();
    for (std::size_t i = 0; i < files.size(); ++i)
      if (device[i] == dev && !result[i]) result[i] = ec;
  }
  return finish(false);
}

}  // namespace kelvoran::platform
