#include "game/folder_walk.hpp"

#include "platform/file_ops.hpp"

#include <system_error>

namespace kelvoran {
namespace fs = std::filesystem;

namespace {

bool walk(const fs::path& folder, int depth, const FolderWalk& how,
          const std::function<bool(const fs::directory_entry&, int)>& visit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;  // not listable: passed over
  // A listing that fails part way ends this folder only (the iterator becomes
  // the end); the caller goes on with its own next entry.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    if (!visit(entry, depth)) return true;
    if (depth + 1 >= how.max_depth) continue;
    bool descend = false;
    if (how.follow_links) {
      std::error_code status_error;
      descend = fs::is_directory(entry.status(status_error)) && !status_error;
    } else {
      auto kind = platform::entry_kind_no_follow(entry.path());
      descend = kind && *kind == platform::EntryKind::Directory;
    }
    if (descend && walk(entry.path(), depth + 1, how, visit)) return true;
  }
  return false;
}

}  // namespace

bool walk_folder(const fs::path& folder, const FolderWalk& how,
                 const std::function<bool(const fs::directory_entry&, int)>& visit) {
  return walk(folder, 0, how, visit);
}

}  // namespace kelvoran
