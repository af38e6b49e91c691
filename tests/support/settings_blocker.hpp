// Saving the settings made to fail, for the tests of what a page shows then.
#pragma once

#include "core/settings.hpp"

#include <filesystem>
#include <fstream>

namespace kelvoran::test {

// Leaves a file where the settings folder belongs, so that saving fails (even for root).
inline void block_settings_folder() {
  const std::filesystem::path folder = settings_path().parent_path();
  std::filesystem::create_directories(folder.parent_path());
  std::filesystem::remove_all(folder);
  std::ofstream(folder) << "not a folder";
}

}  // namespace kelvoran::test
