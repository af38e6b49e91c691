/*
 * Builds a pack's optional-mod list from two sources, the files already in the mods folder and the
 * server's optional-file list, then names, deduplicates and sorts it. Local files are scanned
 * first, so a key known to both sources appears once, as installed. Names and categories come from
 * a fixed catalogue matched by substring in the lowercased key, else from the key itself and any
 * metadata in state.mod_meta. An installed mod is switched by renaming its file between the .jar
 * and .jar.disabled forms. A mod not yet installed is switched by queueing a download, guarded by
 * downloads_in_flight.
 */
#include "launcher/optional_mods.hpp"

#include "game/mods_folder.hpp"
#include "launcher/pack_state.hpp"
#include "platform/file_ops.hpp"
#include "util/unicode.hpp"
#include "util/utf8_lossy.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <system_error>

namespace kelvoran {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view JAR_SUFFIX = ".jar";
constexpr std::string_view DISABLED_SUFFIX = ".disabled";
// This joins the two suffixes above; optional_mod_file_key strips it as .disabled and then .jar.
constexpr std::string_view JAR_DISABLED_SUFFIX = ".jar.disabled";
constexpr std::string_view DEFAULT_DESCRIPTION = "Клиентская опциональная модификация сборки.";
constexpr std::string_view DEFAULT_CATEGORY = "Прочее";
// Put before the description of every entry that is not installed.
constexpr std::string_view NOT_INSTALLED_PREFIX = "Будет загружен с сервера. ";
// Joins a shared display name to the entry's key when two or more entries carry that name.
constexpr std::string_view DUPLICATE_NAME_SEPARATOR = " · ";

// These are category texts. The sort compares these strings, so the order of the constants does
// not set the display order.
constexpr std::string_view VR = "VR";
constexpr std::string_view GRAPHICS = "Графика";
constexpr std::string_view INTERFACE = "Интерфейс";
constexpr std::string_view OPTIMISATION = "Оптимизация";
constexpr std::string_view CONTENT = "Контент";
constexpr std::string_view GAMEPLAY = "Геймплей";
constexpr std::string_view SOUND = "Звук";

// Needles are compared as substrings of the lowercased key; an empty needle never matches.
struct CatalogueRow {
  std::array<std::string_view, 2> needles;  // the second may be empty
  std::string_view name;
  std::string_view description;
  std::string_view category;
};

// Known optional mods, first match wins: the order matters ("zoom" would also
// match keys that an earlier row claims).
constexpr std::array<CatalogueRow, 27> OptionalModCatalogue{{
    {{"vivecraft", ""}, "Vivecraft (VR режим)",
     "Поддержка очков виртуальной реальности (SteamVR/OpenXR). Внимание: без подключенного VR-шлема игра может вылетать!",
     VR},
    {{"taczvr", ""}, "TACZ VR (Оружие для VR)", "Адаптация оружия Timeless and Classics Zero под управление в VR", VR},
    {{"distanthorizons", ""}, "Distant Horizons (Дальняя прорисовка)",
     "Генерация LOD-дистанции прорисовки мира до сотен чанков без нагрузки на FPS", GRAPHICS},
    {{"voxy", ""}, "Voxy (Voxel LOD рендерер)",
     "Воксельный рендерер сверхдальних чанков (может конфликтовать с Distant Horizons)", GRAPHICS},
    {{"enhancedvisuals", ""}, "Enhanced Visuals",
     "Визуальные эффекты на экране (капли дождя, кровь при уроне, замерзание, ослепление)", GRAPHICS},
    {{"coolrain", "cool-rain"}, "Cool Rain (Реалистичный дождь)",
     "Звуковые и визуальные эффекты реалистичного дождя, ряби и брызг воды", GRAPHICS},
    {{"dynamic-lights", ""}, "Dynamic Lights (Динамический свет)",
     "Реалистичное освещение от факелов, фонарей и предметов в руках персонажа", GRAPHICS},
    {{"skinlayers3d", ""}, "3D Skin Layers", "Объемный трехмерный рендеринг второго слоя скинов игроков", GRAPHICS},
    {{"ssrd", ""}, "SSRD (Трассировка отражений)",
     "Отражения в экранном пространстве (Screen Space Ray Traced Reflections)", GRAPHICS},
    {{"atmospherics", ""}, "Atmospherics", "Атмосферные эффекты частиц, тумана и порывов ветра", GRAPHICS},
    {{"justzoom", "zoom"}, "Just Zoom (Приближение камеры)", "Плавное приближение камеры (зум) по нажатию клавиши C",
     INTERFACE},
    {{"controlify", ""}, "Controlify (Поддержка геймпадов)",
     "Полноценное управление с геймпадов (Xbox, DualSense, Switch Pro)", INTERFACE},
    {{"immersivehotbar", ""}, "Immersive Hotbar", "Плавные анимации и сглаживание переключения панели предметов",
     INTERFACE},
    {{"dynamiccrosshair", ""}, "Dynamic Crosshair", "Динамический прицел, подстраивающийся под контекст взаимодействия",
     INTERFACE},
    {{"borderless", ""}, "Borderless Windowed", "Полноэкранный режим в окне без рамок (для быстрого Alt+Tab)",
     INTERFACE},
    {{"chatchannels", ""}, "Chat Channels", "Разделение чата на удобные вкладки и каналы", INTERFACE},
    {{"twitchchat", ""}, "Twitch Chat", "Отображение стримерского чата Twitch прямо в игре", INTERFACE},
    {{"acedium", ""}, "Acedium / Embeddium", "Оптимизация видеоядра, шейдерных конвейеров и увеличение FPS",
     OPTIMISATION},
    {{"immediatelyfast", ""}, "ImmediatelyFast", "Аппаратное ускорение отрисовки текста, меню, GUI и сущностей",
     OPTIMISATION},
    {{"dynamic-fps", ""}, "Dynamic FPS", "Снижение нагрузки на видеокарту при свернутом окне игры", OPTIMISATION},
    {{"createbetterfps", ""}, "Create: Better FPS",
     "Специализированная оптимизация кинетики и механизмов мода Create", OPTIMISATION},
    {{"observable", ""}, "Observable (Профайлер лагов)",
     "Инструмент внутриигрового профилирования и поиска тяжелых механизмов", OPTIMISATION},
    {{"zakoopt", ""}, "Zako Opt", "Дополнительные низкоуровневые оптимизации производительности", OPTIMISATION},
    {{"createicecream", ""}, "Create: Ice Cream",
     "Крафт и конвейерное производство мороженого через механизмы Create", CONTENT},
    {{"punchy", ""}, "Punchy", "Улучшенные анимации и отдача при ударах и атаках", GAMEPLAY},
    {{"rolling-tones", ""}, "Rolling Tones", "Реалистичные звуковые эффекты качения, скольжения и физики", SOUND},
    {{"roxy", "overtone"}, "Overtone / Roxy", "Пространственный звуковой движок и физика акустики", SOUND},
}};

// Searching resumes at the erase position, so back-to-back copies all go: erasing "ab" from "abab"
// leaves "".
void erase_all(std::string& text, std::string_view what) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

// Present when its metadata can be read (a link counts by its target).
bool present(const fs::path& p) {
  std::error_code ec;
  // On error the status reports no file, so a broken link or an unreadable entry counts as absent.
  return fs::exists(fs::status(p, ec));
}

std::optional<std::uint64_t> file_length(const fs::path& p) {
  std::error_code ec;
  // A folder, a missing file or any other error gives none.
  const auto n = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return n;
}

// Removes a file or link, never a folder.
void remove_file_quietly(const fs::path& p) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to a folder is removed while a real folder
  // is left alone.
  if (fs::is_directory(fs::symlink_status(p, ec))) return;
  fs::remove(p, ec);
}

// A key from the server names files in the mods folder: it must stay one plain
// component there on every system (no drive, stream or parent-folder tricks).
bool plain_server_key(std::string_view key) {
  // For example, "a:b" and "../x" are rejected for ':' and '/'. The names ".." and "." contain no
  // such character and need the explicit check.
  if (key.empty() || key == "." || key == "..") return false;
  return std::none_of(key.begin(), key.end(), [](char c) {
    return c == ':' || c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
  });
}

OptionalMod local_entry(const PackState& state, const std::string& key) {
  OptionalMod mod;
  mod.key = key;
  const fs::path on = state.mods_dir / path_from_utf8(enabled_file_name(key));
  const fs::path off = state.mods_dir / path_from_utf8(disabled_file_name(key));
  const bool has_on = present(on), has_off = present(off);
  if (has_on && has_off) {
    // One mod, two files: the switched-off one wins, the other goes.
    remove_file_quietly(on);
    mod.file_name = disabled_file_name(key);
  } else if (has_on) {
    mod.file_name = enabled_file_name(key);
    mod.enabled = true;
  } else {
    // When neither file is present, as when a file vanished after the listing, the mod is reported
    // as disabled but still installed.
    mod.file_name = disabled_file_name(key);
  }
  ModDescription d = describe_optional_mod(state, key, true);
  mod.name = std::move(d.name);
  mod.description = std::move(d.description);
  mod.category = std::move(d.category);
  // The size is measured after the possible removal, on the file the entry now names; it is none
  // if that file cannot be read.
  mod.size = file_length(state.mods_dir / path_from_utf8(mod.file_name));
  mod.installed = true;
  return mod;
}

}  // namespace

// Key "x" gives "x.jar" here and "x.jar.disabled" below.
std::string enabled_file_name(std::string_view key) { return std::string(key) + std::string(JAR_SUFFIX); }

std::string disabled_file_name(std::string_view key) { return std::string(key) + std::string(JAR_DISABLED_SUFFIX); }

bool is_mod_file_name(std::string_view file_name) {
  return file_name.ends_with(JAR_SUFFIX) || file_name.ends_with(JAR_DISABLED_SUFFIX);
}

// The mark may sit anywhere in the name. Repeated .jar endings are all removed, so a marked name
// ending in .jar.jar.disabled keeps only the part before them.
std::optional<std::string> optional_mod_file_key(std::string_view name) {
  if (name.find(OPTIONAL_MOD_MARK) == std::string_view::npos) return std::nullopt;
  if (!is_mod_file_name(name)) return std::nullopt;
  if (name.ends_with(JAR_DISABLED_SUFFIX)) name.remove_suffix(DISABLED_SUFFIX.size());
  while (name.ends_with(JAR_SUFFIX)) name.remove_suffix(JAR_SUFFIX.size());
  return std::string(name);
}

// Advances before returning, so the iterator already points past the returned name. A failing
// increment ends the listing instead of throwing.
std::optional<std::string> next_file_name(fs::directory_iterator& listing) {
  const fs::directory_iterator end;
  while (listing != end) {
    const fs::path name = listing->path().filename();
    std::error_code ec;
    listing.increment(ec);
    if (ec) listing = end;  // a listing that fails part way ends here
    std::string text = path_to_utf8_lossy(name);
    // A name that does not survive the trip through UTF-8 is not valid Unicode.
    if (path_from_utf8(text) != name) continue;
    return text;
  }
  return std::nullopt;
}

void scan_optional_mods(PackState& state) {
  std::vector<OptionalMod> mods;
  std::set<std::string> keys;
  std::error_code ec;
  fs::directory_iterator listing(state.mods_dir, ec);
  // A folder that cannot be opened, or an empty path, adds no local entries; server entries are
  // still added.
  if (!ec && !state.mods_dir.empty()) {
    while (auto name = next_file_name(listing)) {
      auto key = optional_mod_file_key(*name);
      // Only the first file of a key makes an entry; local_entry already handles the enabled and
      // disabled files of that key together.
      if (!key || !keys.insert(*key).second) continue;
      mods.push_back(local_entry(state, *key));
    }
  }
  for (const auto& file : state.optional_files) {
    std::string key = optional_mod_key(file);
    // A server key already found locally, or one that is not a plain name, is skipped, so the
    // local state wins.
    if (!plain_server_key(key) || !keys.insert(key).second) continue;
    OptionalMod mod;
    ModDescription d = describe_optional_mod(state, key, false);
    mod.name = std::move(d.name);
    mod.description = std::move(d.description);
    mod.category = std::move(d.category);
    // This is always the enabled spelling, whatever the server's directory says about being
    // disabled.
    mod.file_name = enabled_file_name(key);
    mod.key = std::move(key);
    mod.size = file.size;
    // Enabled unless the server's directory text ends in ".disabled".
    mod.enabled = !std::string_view(file.directory).ends_with(DISABLED_SUFFIX);
    mod.installed = false;
    mods.push_back(std::move(mod));
  }
  dedupe_and_sort_optional_mods(mods);
  state.optional_mods = std::move(mods);
  // After every scan the icon load state and loaded icons are dropped and a metadata lookup is
  // requested.
  state.icon_load = JarIconLoad{};
  state.jar_icons.clear();
  state.meta_lookup_wanted = true;
}

ModDescription describe_optional_mod(const PackState& state, const std::string& key, bool installed) {
  ModDescription d;
  const std::string lower = unicode_lower(key);
  // Finds the first row any of whose needles occurs in the lowercased key: "MyJustZoom" lowers to
  // "myjustzoom" and matches the Just Zoom row.
  auto row = std::find_if(OptionalModCatalogue.begin(), OptionalModCatalogue.end(), [&](const CatalogueRow& r) {
    return std::any_of(r.needles.begin(), r.needles.end(),
                       [&](std::string_view n) { return !n.empty() && lower.find(n) != std::string::npos; });
  });
  if (row != OptionalModCatalogue.end()) {
    d.name = std::string(row->name);
    d.description = std::string(row->description);
    d.category = std::string(row->category);
  } else {
    // With no row, the name is the key with every mark removed and underscores turned into spaces,
    // so "my_mod" without a mark shows as "my mod".
    d.name = key;
    erase_all(d.name, OPTIONAL_MOD_MARK);
    std::replace(d.name.begin(), d.name.end(), '_', ' ');
    d.description = std::string(DEFAULT_DESCRIPTION);
    d.category = std::string(DEFAULT_CATEGORY);
    // Lookup metadata only applies when no catalogue row matched. Title and description replace
    // the defaults only when non-empty, but the tag always replaces the category, even when the
    // tag is empty.
    if (auto meta = state.mod_meta.find(key); meta != state.mod_meta.end()) {
      if (!meta->second.title.empty()) d.name = meta->second.title;
      if (!meta->second.description.empty()) d.description = meta->second.description;
      d.category = meta->second.tag;
    }
  }
  // Applies to catalogue and fallback descriptions alike.
  if (!installed) d.description = std::string(NOT_INSTALLED_PREFIX) + d.description;
  return d;
}

void dedupe_and_sort_optional_mods(std::vector<OptionalMod>& mods) {
  std::map<std::string, std::size_t> carriers;
  // Names are counted before any renaming, so every carrier of a shared name is suffixed, the
  // first one included.
  for (const auto& m : mods) ++carriers[m.name];
  for (auto& m : mods) {
    if (carriers[m.name] < 2) continue;
    std::string_view short_key = m.key;
    while (short_key.ends_with(OPTIONAL_MOD_MARK)) short_key.remove_suffix(OPTIONAL_MOD_MARK.size());
    m.name += std::string(DUPLICATE_NAME_SEPARATOR) + std::string(short_key);
  }
  if (mods.size() < 2) return;
  // Sorts byte-wise by category, then by name. The sort is stable, so entries equal in both keep
  // their scan order.
  std::stable_sort(mods.begin(), mods.end(), [](const OptionalMod& a, const OptionalMod& b) {
    if (a.category != b.category) return a.category < b.category;
    return a.name < b.name;
  });
}

void toggle_optional_mod(PackState& state, std::size_t index, bool wanted) {
  // An index outside the list is ignored.
  if (index >= state.optional_mods.size()) return;
  OptionalMod& mod = state.optional_mods[index];
  if (mod.installed) {
    if (mod.enabled == wanted) return;
    const std::string new_name = wanted ? enabled_file_name(mod.key) : disabled_file_name(mod.key);
    const fs::path target = state.mods_dir / path_from_utf8(new_name);
    // An existing target stops the switch, leaving both the file and the entry as they were.
    if (present(target)) return;
    // Never over anything that appeared meanwhile (a dangling link included).
    if (platform::rename_no_replace(state.mods_dir / path_from_utf8(mod.file_name), target)) return;
    // The entry changes only when the rename call gives a false result.
    mod.file_name = new_name;
    mod.enabled = wanted;
    // Counts each successful rename.
    ++state.files_changes;
    return;
  }
  // A key already queued is ignored, so repeated toggles queue only one download; wanted is not
  // compared with enabled here.
  if (state.downloads_in_flight.contains(mod.key)) return;
  auto file = std::find_if(state.optional_files.begin(), state.optional_files.end(),
                           [&](const ProfileFileDto& f) { return optional_mod_key(f) == mod.key; });
  // The server file is found again by key; if it is gone, nothing is queued.
  if (file == state.optional_files.end()) return;
  state.downloads_in_flight.insert(mod.key);
  OptionalModDownload download;
  download.directory = file->directory;
  download.name = file->name;
  download.hash = file->hash;
  download.size = file->size;
  // Records the wanted state in the download; the entry itself is not changed here.
  download.enabled = wanted;
  state.download_queue.push_back(std::move(download));
}

}  // namespace kelvoran
