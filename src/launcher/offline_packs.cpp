/*
 * Reads the offline copy of the pack list and each pack's information file under size caps and
 * UTF-8 and JSON checks, turning any failure into an absent or empty result rather than an error.
 * The list loader fills gaps: a pack whose background or icon is missing or unusable gets the
 * trimmed value from its own information file. The card-facts reader walks the same file
 * separately, taking the game version and counting the entries of its file list that look like
 * mods.
 */
#include "launcher/offline_packs.hpp"

#include "core/project_dirs.hpp"
#include "net/profiles.hpp"
#include "util/json_read.hpp"
#include "util/read_file.hpp"
#include "util/unicode.hpp"
#include "util/utf8_lossy.hpp"

namespace kelvoran {

namespace {

// Far above any real list (icons included); keeps a runaway file out of memory.
constexpr std::uint64_t MAX_OFFLINE_FILE_BYTES = 64ull << 20;
constexpr std::uint64_t MAX_PACK_INFO_FACTS_BYTES = 8ull << 20;

// A file over the cap or not valid UTF-8 gives none, exactly as a missing one does.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto text = read_file_capped(path, MAX_OFFLINE_FILE_BYTES);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return text;
}

// The last member of that key, as in a JSON object read into a map.
std::optional<std::string> text_member(const json::Cursor& object, std::string_view key) {
  // A member of another kind, such as a number or null, gives none.
  auto v = object.find_member(key);
  if (!v || v->kind() != json::Kind::String) return std::nullopt;
  return v->take_string();
}

}  // namespace

// The text is trimmed first, so all-white-space text is unusable, and a text such as "img/" is
// rejected for its final slash.
bool usable_background(std::string_view text) {
  std::string_view t = trim_unicode_white_space(text);
  return !t.empty() && t.back() != '/';
}

bool usable_icon(std::string_view text) { return !trim_unicode_white_space(text).empty(); }

std::optional<PackInfoImages> read_pack_info(const std::filesystem::path& root, std::string_view pack_name) {
  if (!is_plain_folder_name(pack_name)) return std::nullopt;
  auto text = read_utf8_file(root / OFFLINE_FOLDER / path_from_utf8(pack_name) / PACK_INFO_FILE);
  if (!text) return std::nullopt;
  // The whole text is validated up front, so the cursor reads below only ever walk well-formed
  // JSON.
  if (!json::check_document(*text)) return std::nullopt;
  std::size_t position = 0;
  json::Cursor record = json::Cursor::at_document(*text, &position);
  // A "data" member of another kind still replaces the record. The object check below then fails
  // and both images stay none, yet a value is still returned.
  if (record.kind() == json::Kind::Object) {
    if (auto data = record.find_member("data")) record = *data;
  }
  PackInfoImages out;
  if (record.kind() == json::Kind::Object) {
    out.background = text_member(record, "background");
    out.icon_base64 = text_member(record, "iconBase64");
  }
  return out;
}

// For example, ("config/mods/x", "a.txt") counts, ("mods", "a.txt") does not, and ("mods",
// "a.jar") does; an empty directory never counts.
bool is_manifest_mod_file(std::string_view directory, std::string_view name) {
  if (directory.find("/mods/") != std::string_view::npos) return true;
  if (directory.find("mods") == std::string_view::npos) return false;
  return name.ends_with(".jar") || name.ends_with(".jar.disabled");
}

PackInfoFacts read_pack_info_facts(const std::filesystem::path& root, std::string_view pack_name) {
  PackInfoFacts facts;
  if (!is_plain_folder_name(pack_name)) return facts;
  // Read by the pack card whenever the file changes: a file far above any real manifest is
  // treated as unreadable rather than stalling the interface.
  auto text = read_file_capped(root / OFFLINE_FOLDER / path_from_utf8(pack_name) / PACK_INFO_FILE,
                               MAX_PACK_INFO_FACTS_BYTES);
  if (!text || !is_valid_utf8(*text) || !json::check_document(*text)) return facts;
  std::size_t position = 0;
  json::Cursor record = json::Cursor::at_document(*text, &position);
  if (record.kind() != json::Kind::Object) return facts;
  if (auto data = record.find_member("data")) record = *data;
  // Unlike read_pack_info, a "data" member that is not an object gives empty facts.
  if (record.kind() != json::Kind::Object) return facts;
  if (auto version = record.find_member("minecraftVersion"); version && version->kind() == json::Kind::String) {
    std::string v = version->take_string();
    if (!trim_unicode_white_space(v).empty()) facts.version = std::move(v);
  }
  auto files = record.find_member("files");
  if (!files || files->kind() != json::Kind::Array) return facts;
  json::Cursor entry;
  while (files->next_item(entry)) {
    if (entry.kind() != json::Kind::Object) continue;
    std::string directory, name, key;
    std::size_t key_at = 0;
    json::Cursor value;
    while (entry.next_member(key, key_at, value)) {
      if (value.kind() != json::Kind::String) continue;
      // A key given twice: the later value holds, as in a generic reading.
      if (key == "directory")
        directory = value.take_string();
      else if (key == "name")
        name = value.take_string();
    }
    // An entry lacking either string member is judged with an empty string in its place.
    if (is_manifest_mod_file(directory, name)) ++facts.mod_files;
  }
  return facts;
}

std::optional<std::vector<ProfileItemDto>> load_cached_pack_list_from(const std::filesystem::path& root) {
  auto text = read_utf8_file(root / OFFLINE_FOLDER / OFFLINE_PROFILES_FILE);
  if (!text) return std::nullopt;
  auto cached = read_offline_response(*text);
  // Null or empty data counts as no list, so the caller sees the same none as for a missing file.
  if (!cached || !cached->data || cached->data->empty()) return std::nullopt;
  std::vector<ProfileItemDto> packs = std::move(*cached->data);

  for (ProfileItemDto& pack : packs) {
    const bool background_needed = !pack.background || !usable_background(*pack.background);
    const bool icon_needed = !pack.icon_base64 || !usable_icon(*pack.icon_base64);
    if (!background_needed && !icon_needed) continue;
    // The information file is read only when something is needed; an unreadable file leaves the
    // pack as it was.
    auto info = read_pack_info(root, pack.name);
    if (!info) continue;
    // Only the needed field is replaced, and it is stored trimmed: "  bg.png " becomes "bg.png".
    // Values already usable in the list stay untrimmed.
    if (background_needed && info->background && usable_background(*info->background))
      pack.background = std::string(trim_unicode_white_space(*info->background));
    if (icon_needed && info->icon_base64 && usable_icon(*info->icon_base64))
      pack.icon_base64 = std::string(trim_unicode_white_space(*info->icon_base64));
  }
  return packs;
}

std::optional<std::vector<ProfileItemDto>> load_cached_pack_list() {
  return load_cached_pack_list_from(default_game_data_root());
}

}  // namespace kelvoran
