#include "platform/zip_open.hpp"

#include <zip.h>

namespace kelvoran::platform {

// An open file never stands in the way of a rename here.
zip* open_zip_for_reading(const std::filesystem::path& path, int& code) {
  code = ZIP_ER_OK;
  return zip_open(path.c_str(), ZIP_RDONLY, &code);
}

}  // namespace kelvoran::platform
