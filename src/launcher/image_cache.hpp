// The disk caches of downloaded pictures (news covers, pack backgrounds).
// A cache file is named after the whole address, holds only a body that
// decoded as an image, and takes its name by a rename, so a reader never sees
// half a file and two addresses never share a file.
#pragma once

#include "core/image_decode.hpp"
#include "core/rgba_image.hpp"
#include "core/runtime.hpp"
#include "net/http.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvoran {

// Downloaded pictures shown as news covers, pack backgrounds and pack icons:
// a few thousand pixels a side at most (a 4K screen's worth, 32 MiB of RGBA),
// refused from the header before any pixel buffer exists.
inline constexpr ImageLimits PICTURE_LIMITS{.max_pixels = 1ull << 23, .max_side = 4096};

// SHA-1 of the address in lower-case hex, then the extension of its last path
// segment (query and fragment cut off) when that is one to five ASCII letters
// or digits: "3f2a…c1.png". Never holds a separator, "..", or ":".
std::string image_cache_name(std::string_view address);

// The decoded cache file, or none when it is missing, unreadable or not an
// image within PICTURE_LIMITS (a miss: the caller downloads and replaces it).
// Blocking.
std::optional<RgbaImage> load_cached_image(const std::filesystem::path& file);

// Writes the bytes under a temporary name beside the file and renames it over
// the file; creates the folder. False on any failure (nothing half-written
// stays). Blocking.
bool store_cache_file(const std::filesystem::path& file, std::string_view bytes);

// GET of a picture. Only a 2xx body that decodes within PICTURE_LIMITS gives an image; it is then
// stored in the cache file when one is given (a failed store is ignored).
// Decoding runs on the blocking pool.
Task<std::optional<RgbaImage>> fetch_image(std::string address, HttpClient client,
                                           std::optional<std::filesystem::path> cache_file);

}  // namespace kelvoran
