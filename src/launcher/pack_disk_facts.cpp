/*
 * Works out the pack card's disk facts and reuses the last read when nothing has changed. Each
 * call stats the information file, the pack folder, the mods folder and the client folder. The
 * folder test is redone on every call. The version and manifest count are read again only when the
 * information file's stamp differs, and the folder count only when the mods folder's stamp
 * differs. Both are read again when the root, folder, name or change count differ, or when a kept
 * stamp was still unsettled.
 */
#include "launcher/pack_disk_facts.hpp"

#include "launcher/offline_packs.hpp"
#include "launcher/optional_mods.hpp"
#include "util/utf8_lossy.hpp"

#include <chrono>
#include <system_error>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view CLIENT_FOLDER = "client";

// Turns the stamp result into an optional, so any failure, a missing file included, becomes none.
std::optional<platform::FileStamp> stamp_of(const fs::path& p) {
  auto s = platform::file_stamp(p);
  if (!s) return std::nullopt;
  return *s;
}

bool is_folder(const std::optional<platform::FileStamp>& s) { return s && s->directory; }

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A missing stamp counts as settled. Otherwise the modification time must be more than three
// seconds before the read. Example: read at 10 s and modified at 8 s gives 8 < 7, which is false,
// so the kept facts are not trusted.
bool settled(const std::optional<platform::FileStamp>& s, std::int64_t read_at_ns) {
  return !s || s->modified_ns < read_at_ns - STAMP_SETTLED_NS;
}

}  // namespace

// Returns 0 when the folder cannot be opened. The first failed step stops the count and keeps what
// was counted so far.
std::uint64_t count_folder_mods(const fs::path& mods) {
  std::error_code ec;
  fs::directory_iterator it(mods, ec);
  if (ec) return 0;
  std::uint64_t n = 0;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (is_mod_file_name(path_to_utf8_lossy(it->path().filename()))) ++n;
  }
  return n;
}

const PackDiskFacts& PackDiskFactsCache::facts(const fs::path& root, const fs::path& folder, std::string_view pack_name,
                                               std::uint64_t changes) {
  const fs::path mods = folder / MODS_FOLDER;
  const Stamp info = stamp_of(root / OFFLINE_FOLDER / path_from_utf8(pack_name) / PACK_INFO_FILE);
  const Stamp mods_stamp = stamp_of(mods);
  // Existence is looked at every frame: a pack folder made or removed shows at once.
  facts_.files_ready = is_folder(stamp_of(folder)) && (is_folder(mods_stamp) || is_folder(stamp_of(folder / CLIENT_FOLDER)));

  const bool same_pack = kept_ && kept_->root == root && kept_->folder == folder && kept_->pack_name == pack_name &&
                         kept_->changes == changes;
  // Kept stamps are compared only when the pack is the same and both stamps were settled, so an
  // equal but unsettled stamp still forces a re-read.
  const bool trusted = same_pack && settled(kept_->info, kept_->read_at_ns) && settled(kept_->mods, kept_->read_at_ns);
  const bool info_current = trusted && kept_->info == info;
  const bool mods_current = trusted && kept_->mods == mods_stamp;
  if (info_current && mods_current) return facts_;

  // Stored with the stamps so the next call can judge whether they had settled.
  const std::int64_t read_at = now_ns();
  if (!info_current) {
    PackInfoFacts read = read_pack_info_facts(root, pack_name);
    facts_.version = std::move(read.version);
    facts_.manifest_mods = read.mod_files;
  }
  // A missing mods path, or one that is not a folder, counts zero without being listed.
  if (!mods_current) facts_.folder_mods = is_folder(mods_stamp) ? count_folder_mods(mods) : 0;
  kept_ = Kept{root, folder, std::string(pack_name), changes, info, mods_stamp, read_at};
  return facts_;
}

}  // namespace kelvoran
