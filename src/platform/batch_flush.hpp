// Durability for a batch of files at once: files are moved into place without
// a flush each, then made durable together before anything vouches for them.
#pragma once

#include <atomic>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

namespace kelvoran::platform {

// Flushes files that already stand under their final names, together, and the
// folders that name them. One entry per file in the result: empty when the
// file's bytes and its name are confirmed on the disk, else why not (the
// system's own error: a full disk, a vanished file, ...).
//
// Folders flushed: each file's folder and its ancestors up to and including
// `top` (folders the batch may have created), each once. A folder that cannot
// be flushed leaves every file below it unconfirmed.
//
// `cancel` (may be null) is read between files; once it is set the work stops
// and no file not yet confirmed is (std::errc::operation_canceled).
std::vector<std::error_code> flush_batch(std::span<const std::filesystem::path> files,
                                         const std::filesystem::path& top, const std::atomic<bool>* cancel);

}  // namespace kelvoran::platform
