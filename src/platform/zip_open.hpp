// Opening a ZIP archive for reading without holding the file against renames:
// Windows refuses to rename or delete a file that libzip itself has opened, so
// a mod switched while its icon is being read would stay as it was.
#pragma once

#include <filesystem>

struct zip;

namespace kelvoran::platform {

// The archive opened read-only (free it with zip_close or zip_discard), or
// nullptr with libzip's error code (ZIP_ER_*) in `code`. The file can be
// renamed or deleted by anyone while it is open.
zip* open_zip_for_reading(const std::filesystem::path& path, int& code);

}  // namespace kelvoran::platform
