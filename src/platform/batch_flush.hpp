// Durability for a batch of files at once: files are moved into place without
// a flush each, then made durable together before anything vouches for them.
#pragma once

#include <atomic>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

namespace kelvoran::platform {

// Makes files that already stand under their final names durable together,
// with their names and the folders that hold them (which the batch may have
// created). One entry per file in the result: empty when the file's bytes and
// its name are confirmed on the disk, else why not (the system's own error: a
// full disk, a vanished file, ...).
//
// `cancel` (may be null) is read between files; once it is set the work stops
// and no file not yet confirmed is (std::errc::operation_canceled).
std::vector<std::error_code> flush_batch(std::span<const std::filesystem::path> files,
                                         const std::atomic<bool>* cancel);

}  // namespace kelvoran::platform
