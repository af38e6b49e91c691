// What the pack card shows of a pack's files on disk, kept between frames:
// the information file is parsed and the mods folder listed again only when
// their stamps (size and modification time) change, when the launcher itself
// has just changed the pack's files, or while a stamp is too recent to trust.
// A frame otherwise costs a few stat calls.
#pragma once

#include "platform/file_ops.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvoran {

struct PackDiskFacts {
  bool files_ready = false;  // the pack folder holds a "mods" or a "client" folder
  std::optional<std::string> version;
  std::uint64_t manifest_mods = 0;
  std::uint64_t folder_mods = 0;  // ".jar" and ".jar.disabled" entries of the mods folder
};

// Entries of a mods folder that count as mods for the card.
std::uint64_t count_folder_mods(const std::filesystem::path& mods);

// A file system keeps modification times at some resolution (FAT: 2 s), so a
// change made within the same tick as the one last read leaves the stamp as it
// was: facts are reused only when both stamps were older than this when read.
inline constexpr std::int64_t STAMP_SETTLED_NS = 3'000'000'000;

class PackDiskFactsCache {
 public:
  // The facts of the pack whose folder is `folder`, with its information file
  // under the game-data `root`; `changes` counts the launcher's own changes to
  // the pack's files (a different count reads everything again).
  const PackDiskFacts& facts(const std::filesystem::path& root, const std::filesystem::path& folder,
                             std::string_view pack_name, std::uint64_t changes);

  // The next call reads everything again (a synchronisation has just ended).
  void forget() { kept_.reset(); }

 private:
  using Stamp = std::optional<platform::FileStamp>;
  struct Kept {
    std::filesystem::path root, folder;
    std::string pack_name;
    std::uint64_t changes = 0;
    Stamp info, mods;
    std::int64_t read_at_ns = 0;
  };
  std::optional<Kept> kept_;
  PackDiskFacts facts_;
};

}  // namespace kelvoran
