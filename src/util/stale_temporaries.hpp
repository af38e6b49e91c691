// Leftover temporary files of writers that were killed (or lost power) between
// writing a temporary and renaming it over the real file.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace kelvoran {

// A temporary this old is no write in progress but a leftover.
inline constexpr auto STALE_TEMPORARY_AGE = std::chrono::minutes(10);

// Removes the regular files directly in `folder` whose names (UTF-8, lossy)
// `is_own` recognises and that were last written STALE_TEMPORARY_AGE ago or
// earlier. Every error is ignored: a leftover only costs disk space.
void remove_stale_temporaries(const std::filesystem::path& folder,
                              const std::function<bool(std::string_view name)>& is_own);

}  // namespace kelvoran
