// Depth-first folder walks that pass over what cannot be read: a folder that
// cannot be listed or an entry whose kind cannot be read is skipped, and the
// walk goes on with the rest of the tree.
#pragma once

#include <filesystem>
#include <functional>
#include <limits>

namespace kelvoran {

struct FolderWalk {
  // Entries of the walked folder have depth 0; a folder's entries are visited
  // only while their depth stays below max_depth.
  int max_depth = std::numeric_limits<int>::max();
  // Whether symbolic links to folders are entered (junctions count as links).
  bool follow_links = false;
};

// Visits every entry below `folder` in the order the system lists each folder,
// a folder's contents right after the folder itself. `visit` returns false to
// end the walk; walk_folder then returns true.
bool walk_folder(const std::filesystem::path& folder, const FolderWalk& how,
                 const std::function<bool(const std::filesystem::directory_entry&, int depth)>& visit);

}  // namespace kelvoran
