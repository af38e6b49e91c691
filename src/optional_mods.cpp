/*
 * Gives a pack's optional mods their display texts and their order. describe_optional_mod builds a
 * name from the key, with the mark removed and underscores turned into spaces, plus a default
 * description and category. Entries in the pack's mod_meta override these.
 * dedupe_and_sort_optional_mods then appends a short key to names that several mods share and
 * sorts the list by category and name. scan_optional_mods only drops the icon state and asks for a
 * catalogue lookup.
 */
#include "optional_mods.hpp"

#include "pack_state.hpp"

#include <algorithm>
#include <map>
#include <string_view>

namespace kelvoran {
namespace {

constexpr std::string_view OPTIONAL_MOD_MARK = "-optional-mod";
constexpr std::string_view DEFAULT_DESCRIPTION = "Клиентская опциональная модификация сборки.";
constexpr std::string_view DEFAULT_CATEGORY = "Прочее";
constexpr std::string_view NOT_INSTALLED_PREFIX = "Будет загружен с сервера. ";
constexpr std::string_view DUPLICATE_NAME_SEPARATOR = " · ";

void erase_all(std::string& text, std::string_view what) {
  // The search resumes at the erase point, so text joined by an erase is checked again:
  // "a-optional-mod-optional-mod" loses both marks.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

}  // namespace

void scan_optional_mods(PackState& state) {
  // The folder scan that rebuilds `optional_mods` comes with the mods view.
  state.icon_load.reset();
  state.jar_icons.clear();
  state.meta_lookup_wanted = true;
}

ModDescription describe_optional_mod(const PackState& state, const std::string& key, bool installed) {
  // The built-in catalogue comes with the mods view; every key takes the default row here.
  ModDescription d;
  d.name = key;
  erase_all(d.name, OPTIONAL_MOD_MARK);
  // Example: key "better_fps-optional-mod" gives the name "better fps".
  std::replace(d.name.begin(), d.name.end(), '_', ' ');
  d.description = std::string(DEFAULT_DESCRIPTION);
  d.category = std::string(DEFAULT_CATEGORY);
  if (auto meta = state.mod_meta.find(key); meta != state.mod_meta.end()) {
    if (!meta->second.title.empty()) d.name = meta->second.title;
    if (!meta->second.description.empty()) d.description = meta->second.description;
    // Unlike title and description, the tag replaces the category even when it is empty.
    d.category = meta->second.tag;
  }
  if (!installed) d.description = std::string(NOT_INSTALLED_PREFIX) + d.description;
  return d;
}

void dedupe_and_sort_optional_mods(std::vector<OptionalMod>& mods) {
  std::map<std::string, std::size_t> carriers;
  // Counts are taken over the names before any suffix is added, so every copy of a repeated name
  // gets one.
  for (const auto& m : mods) ++carriers[m.name];
  for (auto& m : mods) {
    if (carriers[m.name] < 2) continue;
    std::string_view short_key = m.key;
    while (short_key.ends_with(OPTIONAL_MOD_MARK)) short_key.remove_suffix(OPTIONAL_MOD_MARK.size());
    // Example: two mods named "Zoom" with keys "zoom-optional-mod" and "zoom2" become "Zoom ·
    // zoom" and "Zoom · zoom2".
    m.name += std::string(DUPLICATE_NAME_SEPARATOR) + std::string(short_key);
  }
  if (mods.size() < 2) return;
  std::stable_sort(mods.begin(), mods.end(), [](const OptionalMod& a, const OptionalMod& b) {
    // std::string compares bytes, so the Cyrillic categories sort by their UTF-8 bytes.
    if (a.category != b.category) return a.category < b.category;
    return a.name < b.name;
  });
}

}  // namespace kelvoran
