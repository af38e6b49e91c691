#include "platform/batch_flush.hpp"

#include <cerrno>
#include <fcntl.h>
#include <map>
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

std::error_code fsync_path(const fs::path& path, int flags) {
  const int fd = open_retrying(path, flags);
  if (fd < 0) return last_error();
  std::error_code ec;
  if (::fsync(fd) != 0) ec = last_error();
  ::close(fd);
  return ec;
}

// The file's folder and its ancestors up to and including `top`; only its own
// folder when the file does not lie below `top`.
std::vector<fs::path> folders_naming(const fs::path& file, const fs::path& top) {
  std::vector<fs::path> out;
  fs::path folder = file.parent_path();
  out.push_back(folder);
  const fs::path rel = folder.lexically_relative(top);
  if (rel.empty() || *rel.begin() == "..") return out;
  while (folder != top && folder.has_relative_path()) {
    folder = folder.parent_path();
    out.push_back(folder);
  }
  return out;
}

}  // namespace

std::vector<std::error_code> flush_batch(std::span<const fs::path> files, const fs::path& top,
                                         const std::atomic<bool>* cancel) {
  std::vector<std::error_code> result(files.size());
  // Nothing counts as confirmed before the folders are flushed at the end, so a
  // cancel at any point leaves every file unconfirmed.
  auto stopped = [&] {
    if (!cancel || !cancel->load()) return false;
    for (auto& ec : result)
      if (!ec) ec = std::make_error_code(std::errc::operation_canceled);
    return true;
  };

  // Write-back starts for every file before any is waited for: the disk gets
  // the whole batch at once and the waits below mostly overlap.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (stopped()) return result;
    const int fd = open_retrying(files[i], O_RDONLY);
    if (fd < 0) {
      result[i] = last_error();
      continue;
    }
    // Only a head start: the fsync below is what reports a failure.
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (result[i]) continue;
    if (stopped()) return result;
    result[i] = fsync_path(files[i], O_RDONLY);
  }

  std::map<fs::path, std::vector<std::size_t>> below;
  for (std::size_t i = 0; i < files.size(); ++i)
    for (auto& folder : folders_naming(files[i], top)) below[folder].push_back(i);
  for (const auto& [folder, members] : below) {
    if (stopped()) return result;
    if (auto ec = fsync_path(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY))
      for (std::size_t i : members)
        if (!result[i]) result[i] = ec;
  }
  return result;
}

}  // namespace kelvoran::platform
