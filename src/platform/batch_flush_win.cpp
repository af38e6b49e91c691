#include "platform/batch_flush.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <thread>

namespace kelvoran::platform {

namespace fs = std::filesystem;

namespace {

std::error_code flush_file(const fs::path& path) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {static_cast<int>(::GetLastError()), std::system_category()};
  std::error_code ec;
  if (!::FlushFileBuffers(h)) ec = {static_cast<int>(::GetLastError()), std::system_category()};
  ::CloseHandle(h);
  return ec;
}

}  // namespace

// Folders are not flushed: NTFS keeps moves and folder creations in its log,
// which a file flush writes out before it returns.
std::vector<std::error_code> flush_batch(std::span<const fs::path> files, const std::atomic<bool>* cancel) {
  std::vector<std::error_code> result(files.size());
  std::atomic<std::size_t> next{0};
  // Each flush waits for the disk; several at once let it order and merge them
  // instead of paying a full wait per file.
  auto work = [&] {
    for (;;) {
      if (cancel && cancel->load()) return;
      const std::size_t i = next.fetch_add(1);
      if (i >= files.size()) return;
      result[i] = flush_file(files[i]);
    }
  };
  const std::size_t helpers = std::min<std::size_t>(files.size(), 8);
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < helpers; ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  if (cancel && cancel->load())
    for (auto& ec : result)
      if (!ec) ec = std::make_error_code(std::errc::operation_canceled);
  return result;
}

}  // namespace kelvoran::platform
