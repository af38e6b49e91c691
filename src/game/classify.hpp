// Decides for every manifest entry whether the file on disk is kept, must be
// proved by hashing, or must be downloaded.
#pragma once

#include "core/api.hpp"
#include "game/validation_cache.hpp"

#include <filesystem>
#include <vector>

namespace kelvoran {

// Returns the entries to download: first those missing or of another size on
// disk, then those that failed the hash, each group in manifest order. The
// player's own data is only fetched when missing; a switched-off optional mod
// stays off (a damaged ".disabled" file is fetched again under that name);
// asset and runtime files are trusted by size; the cache spares re-reading
// unchanged files and is written back when anything was hashed. Never fails:
// what cannot be read is downloaded.
std::vector<ProfileFileDto> classify_manifest_files(const std::filesystem::path& data_root,
                                                    const std::vector<ProfileFileDto>& files,
                                                    ValidationCache& cache);

}  // namespace kelvoran
