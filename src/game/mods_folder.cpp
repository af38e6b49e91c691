/*
 * Mod-file helpers for the mods check. split_mods_path finds the mods folder inside a server
 * directory path, collect_files_recursive lists a folder tree without entering links,
 * move_into_folder moves a file aside under a free flattened name, and optional_mod_key derives a
 * key from a file's last path component.
 */
#include "game/mods_folder.hpp"

#include "platform/file_ops.hpp"
#include "util/utf8_lossy.hpp"

namespace kelvoran {

namespace {

// Only ASCII letters are folded; other bytes must match exactly, so only "mods" in some ASCII case
// matches.
bool equals_mods(std::string_view s) {
  if (s.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "mods"[i]) return false;
  }
  return true;
}

std::string join(const std::vector<std::string_view>& parts, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

// Example: "\Pack\MODS\sub\a.jar" becomes "Pack/MODS/sub/a.jar" and returns ("Pack/MODS",
// "sub/a.jar"). Empty parts from "//" are kept and joined back; if the first "mods" part is the
// last one, nothing is returned, even when no later part matches.
std::optional<std::pair<std::string, std::string>> split_mods_path(std::string_view relative) {
  std::string text(relative);
  for (auto& c : text)
    if (c == '\\') c = '/';
  std::string_view rest = text;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);

  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t slash = rest.find('/', start);
    parts.push_back(rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!equals_mods(parts[i])) continue;
    if (i + 1 == parts.size()) return std::nullopt;
    return std::pair{join(parts, 0, i + 1), join(parts, i + 1, parts.size())};
  }
  return std::nullopt;
}

// Folders are entered only while depth is below COLLECT_MAX_DEPTH, so entries in a folder at depth
// 12 are listed but its subfolders are not, and anything deeper is silently absent.
void collect_files_recursive(const std::filesystem::path& folder, std::string_view prefix, std::size_t depth,
                             std::vector<CollectedFile>& out) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  // An entry whose kind cannot be read is skipped; a listing that fails part way
  // ends this folder only (the iterator becomes the end), never the caller's.
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    const std::filesystem::path path = it->path();
    const std::string name = path_to_utf8_lossy(path.filename());
    std::string rel = prefix.empty() ? name : std::string(prefix) + "/" + name;
    auto kind = platform::entry_kind_no_follow(path);
    if (!kind) continue;
    switch (*kind) {
      // Links are recorded as such and never recursed into, whatever they point at.
      case platform::EntryKind::Link:
        out.push_back({path, std::move(rel), true});
        break;
      case platform::EntryKind::Directory:
        if (depth < COLLECT_MAX_DEPTH) collect_files_recursive(path, rel, depth + 1, out);
        break;
      case platform::EntryKind::Other:
        out.push_back({path, std::move(rel), false});
        break;
    }
  }
}

std::expected<std::filesystem::path, std::error_code> move_into_folder(const std::filesystem::path& target_folder,
                                                                       const std::filesystem::path& file,
                                                                       std::string_view rel_name) {
  std::error_code ec;
  std::filesystem::create_directories(target_folder, ec);
  if (ec) return std::unexpected(ec);

  // Example: "sub/a.jar" becomes "sub_a.jar"; on Windows "sub\a.jar" does too.
  std::string flat(rel_name);
  for (auto& c : flat) {
    // Where "\" separates folders it must not survive either: the name stays one component.
    if (c == '/' || (c == '\\' && std::filesystem::path::preferred_separator == '\\')) c = '_';
  }
  // Example: when "a.jar" exists, "1-a.jar" is tried, then "2-a.jar", and so on.
  for (std::uint64_t n = 0;; ++n) {
    const std::string name = n == 0 ? flat : std::to_string(n) + "-" + flat;
    const std::filesystem::path dest = target_folder / path_from_utf8(name);
    if (std::filesystem::exists(dest, ec)) continue;
    // A dangling link or a name taken meanwhile also refuses the rename: try the next name.
    ec = platform::rename_no_replace(file, dest);
    if (!ec) return dest;
    // Only a name clash moves on to the next name; any other rename error ends the move.
    if (ec != std::errc::file_exists) return std::unexpected(ec);
  }
}

// Example: "mods/foo.jar.disabled" gives "foo". Each suffix is stripped repeatedly, so "x.jar.jar"
// gives "x", but ".disabled" goes first, so "x.disabled.jar" gives "x.disabled".
std::string optional_mod_key(const ProfileFileDto& file) {
  std::string_view name = file.directory;
  if (auto sep = name.find_last_of("/\\"); sep != std::string_view::npos) name.remove_prefix(sep + 1);
  auto strip = [&](std::string_view suffix) {
    while (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
      name.remove_suffix(suffix.size());
  };
  strip(".disabled");
  strip(".jar");
  return std::string(name);
}

}  // namespace kelvoran
