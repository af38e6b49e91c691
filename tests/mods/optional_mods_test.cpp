/*
 * Checks how optional mods are read from a pack's mods folder and the server's file list, and how
 * they are switched. A file name counts only when it carries the "-optional-mod" marker and a .jar
 * or .jar.disabled ending, and its key is the name without those endings. scan_optional_mods
 * merges the folder and the server list into one entry per key, fills names from catalogue rows or
 * metadata, dedupes and sorts them, and resets icon state. toggle_optional_mod works on indices
 * into that list, so each test scans before toggling. It renames local files, or queues one
 * download for a mod that is only on the server.
 */
#include "launcher/optional_mods.hpp"

#include "launcher/pack_state.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The file name is the last component of the server path; size and hash default to 7 and "ab"
// where a test does not care.
ProfileFileDto server_file(const std::string& directory, std::uint64_t size = 7, std::string hash = "ab") {
  return ProfileFileDto{directory, fs::path(directory).filename().string(), size, std::move(hash)};
}

// Sorted so the expected listings can be written in a fixed order.
std::vector<std::string> folder(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Returns null when no entry has the key, which is why some callers assert before dereferencing.
const OptionalMod* find_key(const PackState& s, std::string_view key) {
  for (const auto& m : s.optional_mods)
    if (m.key == key) return &m;
  return nullptr;
}

// Unlike the page fixture, the mods folder exists from the start.
struct OptionalModsTest : ::testing::Test {
  TempDir dir;
  PackState state;
  OptionalModsTest() {
    state.mods_dir = dir / "mods";
    fs::create_directories(state.mods_dir);
  }
  void put(const std::string& name, std::string_view bytes = "jar") { write_file(state.mods_dir / name, bytes); }
};

// Keys are case-sensitive and need the lower-case marker followed by exactly ".jar". One extra
// ".jar" is dropped and one ".disabled" is allowed, but a doubled ".disabled" is not. The marker
// need not end the stem: "foo-optional-mod-extra.jar" keys as "foo-optional-mod-extra".
TEST(OptionalModFileKey, NamesThatCountAndTheirKeys) {
  struct Case {
    const char* name;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"foo-optional-mod.jar", "foo-optional-mod"},
      {"foo-optional-mod.jar.disabled", "foo-optional-mod"},
      {"foo-optional-mod-extra.jar", "foo-optional-mod-extra"},
      {"x-optional-mod.jar.jar", "x-optional-mod"},
      {"x-optional-mod.jar.jar.disabled", "x-optional-mod"},
      {"foo-optional-mod.zip", std::nullopt},
      {"FOO-OPTIONAL-MOD.jar", std::nullopt},
      {"foo-optional-mod.JAR", std::nullopt},
      {"foo-optional-mod.disabled", std::nullopt},
      {"foo-optional-mod.jar.disabled.disabled", std::nullopt},
      {"plain.jar", std::nullopt},
      {".jar", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(optional_mod_file_key(c.name), c.key) << c.name;
}

// There are seven keys in all: five from the folder (foo, bar, baz, dup, folder) and two from the
// server (x, y). The upper-case jar, the zip and regular.jar give none.
TEST_F(OptionalModsTest, ScanBuildsOneEntryPerKeyFromTheFolderAndTheServer) {
  put("foo-optional-mod.jar", "enabled copy");
  put("foo-optional-mod.jar.disabled", "disabled copy!");  // both present: the enabled file goes
  put("bar-optional-mod.jar", "12345");
  put("baz-optional-mod.jar.disabled");
  put("dup-optional-mod.jar.jar");  // key dup-optional-mod; its own files do not exist under the key's names
  // Where names differ only in case (not on Windows' file systems), the upper-case one is no key.
  const bool case_sensitive = !fs::exists(state.mods_dir / "FOO-OPTIONAL-MOD.jar");
  if (case_sensitive) put("FOO-OPTIONAL-MOD.jar");
  put("qux-optional-mod.zip");
  put("regular.jar");
  fs::create_directories(state.mods_dir / "folder-optional-mod.jar");  // a folder counts as a file name too
  state.optional_files = {server_file("game data/P/mods/bar-optional-mod.jar"),       // key already local
                          server_file("game data/P/mods/x-optional-mod.jar.disabled", 900),
                          server_file("game data/P/mods/y-optional-mod.jar", 12),
                          server_file("game data/P/mods/y-optional-mod.jar.disabled", 13)};  // same key: first wins
  // Stale icon state, seeded to show that a scan clears it.
  state.jar_icons["old"] = Texture();
  state.icon_load.phase = JarIconLoad::Phase::Done;
  state.meta_lookup_wanted = false;

  scan_optional_mods(state);

  std::vector<std::string> expected_folder{"bar-optional-mod.jar",    "baz-optional-mod.jar.disabled",
                                           "dup-optional-mod.jar.jar", "folder-optional-mod.jar",
                                           "foo-optional-mod.jar.disabled", "qux-optional-mod.zip", "regular.jar"};
  if (case_sensitive) expected_folder.insert(expected_folder.begin(), "FOO-OPTIONAL-MOD.jar");
  EXPECT_EQ(folder(state.mods_dir), expected_folder);
  ASSERT_EQ(state.optional_mods.size(), 7u);
  const OptionalMod* foo = find_key(state, "foo-optional-mod");
  ASSERT_TRUE(foo);
  EXPECT_EQ(foo->file_name, "foo-optional-mod.jar.disabled");
  EXPECT_FALSE(foo->enabled);
  EXPECT_TRUE(foo->installed);
  // 14 is the length of "disabled copy!", the disabled file that remains.
  EXPECT_EQ(foo->size, 14u);
  const OptionalMod* bar = find_key(state, "bar-optional-mod");
  EXPECT_TRUE(bar->enabled);
  // "12345" is 5 bytes; the server's copy of bar, listed with size 7, is ignored because the key
  // is already local.
  EXPECT_EQ(bar->size, 5u);
  EXPECT_EQ(bar->description, "Клиентская опциональная модификация сборки.");
  const OptionalMod* dup = find_key(state, "dup-optional-mod");
  EXPECT_EQ(dup->file_name, "dup-optional-mod.jar.disabled");  // neither name present: switched off, no size
  EXPECT_FALSE(dup->size);
  EXPECT_TRUE(find_key(state, "folder-optional-mod")->enabled);
  const OptionalMod* x = find_key(state, "x-optional-mod");
  ASSERT_TRUE(x);
  EXPECT_FALSE(x->installed);
  EXPECT_FALSE(x->enabled);
  EXPECT_EQ(x->file_name, "x-optional-mod.jar");
  EXPECT_EQ(x->size, 900u);
  // A mod not yet installed gets this prefix before its description. Its size comes from the
  // server list, and its switch follows the ".disabled" in the server name.
  EXPECT_EQ(x->description, "Будет загружен с сервера. Клиентская опциональная модификация сборки.");
  const OptionalMod* y = find_key(state, "y-optional-mod");
  EXPECT_TRUE(y->enabled);
  EXPECT_EQ(y->size, 12u);
  // The scan emptied the icon map, put the loader back to NotStarted and asked for metadata again.
  EXPECT_TRUE(state.jar_icons.empty());
  EXPECT_EQ(state.icon_load.phase, JarIconLoad::Phase::NotStarted);
  EXPECT_TRUE(state.meta_lookup_wanted);
  // All default rows share a category: sorted by name.
  EXPECT_TRUE(std::is_sorted(state.optional_mods.begin(), state.optional_mods.end(),
                             [](const OptionalMod& a, const OptionalMod& b) { return a.name < b.name; }));
}

// Whether the folder is missing, is a file, or has an empty path, the server's mods are still
// listed, not installed. Of the five server names, only z-optional-mod.jar yields a listed key.
TEST_F(OptionalModsTest, FolderThatCannotBeListedStillShowsTheServersMods) {
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    PackState s;
    if (variant == 0) s.mods_dir = dir / "missing";
    if (variant == 1) {
      s.mods_dir = dir / "a-file";
      write_file(s.mods_dir, "not a folder");
    }
    // variant 2: no folder at all (empty path)
    // Keys that could leave the folder on some system are not listed.
    s.optional_files = {server_file("mods/z-optional-mod.jar"), server_file("mods/C:evil-optional-mod.jar"),
                        server_file("mods/..disabled"), server_file("mods/.jar"),
                        server_file("mods/x-optional-mod.jar/..")};
    scan_optional_mods(s);
    ASSERT_EQ(s.optional_mods.size(), 1u);
    EXPECT_FALSE(s.optional_mods[0].installed);
  }
  // A readable folder with no files and no server list gives no entries.
  PackState empty;
  empty.mods_dir = state.mods_dir;
  scan_optional_mods(empty);
  EXPECT_TRUE(empty.optional_mods.empty());
}

#ifndef _WIN32  // a name of bytes that are not UTF-8 exists on POSIX only; Windows names are UTF-16
// The name with a byte that is not UTF-8 is skipped, and the valid one next to it is still listed.
TEST_F(OptionalModsTest, NamesThatAreNotUnicodeAreSkipped) {
  put("good-optional-mod.jar");
  write_file(state.mods_dir / std::string("bad\xff-optional-mod.jar"), "x");
  scan_optional_mods(state);
  ASSERT_EQ(state.optional_mods.size(), 1u);
  EXPECT_EQ(state.optional_mods[0].key, "good-optional-mod");
}
#endif

// A root picked as a drive root, or typed with a separator at its end.
TEST(OptionalManifestFiles, RootEndingInASeparator) {
  const std::vector<ProfileFileDto> files = {server_file("game data/Surv10/mods/a-optional-mod.jar"),
                                             server_file("game data\\Surv10\\mods\\b-optional-mod.jar"),
                                             server_file("game data/Surv10/mods/sub/c-optional-mod.jar")};
#ifdef _WIN32
  const std::string roots[] = {"D:\\", "D:\\Games\\", "D:/Games/", "D:\\Games"};
#else
  const std::string roots[] = {"/", "/srv/Games/", "/srv/Games//", "/srv/Games"};
#endif
  // Every form of root gives the same result. Files directly in the pack's mods folder are taken
  // whether the path uses forward or back slashes, and the one in a subfolder is left out.
  for (const auto& root : roots) {
    LauncherSettings settings;
    settings.custom_game_dir = root;
    std::vector<std::string> dirs;
    for (const auto& f : optional_manifest_files(settings, "Surv10", files)) dirs.push_back(f.directory);
    EXPECT_EQ(dirs, (std::vector<std::string>{"game data/Surv10/mods/a-optional-mod.jar",
                                              "game data\\Surv10\\mods\\b-optional-mod.jar"}))
        << root;
  }
}

// Known keys hit catalogue rows regardless of case and of the dash in "cool-rain". A catalogue row
// beats metadata. Metadata with an empty title keeps the derived name but takes its category; a
// non-empty title replaces the name, and the category is taken even when empty. Otherwise every
// "-optional-mod" is removed and underscores become spaces, so "a-optional-mod-optional-mod_b"
// becomes "a b", under "Прочее".
TEST(DescribeOptionalMod, CatalogueRowsDefaultRowAndMetadata) {
  PackState state;
  state.mod_meta["Better_Sleep-optional-mod"] = ModMeta{"p", "", "", "Утилиты", {}};
  state.mod_meta["titled-optional-mod"] = ModMeta{"p", "Заголовок", "Описание из каталога", "", {}};
  state.mod_meta["vivecraft-x-optional-mod"] = ModMeta{"p", "Чужое имя", "Чужое", "Чужая", {}};
  struct Case {
    const char* key;
    bool installed;
    const char* name;
    const char* category;
    const char* description_start;
  };
  const Case cases[] = {
      {"cool-rain-optional-mod", true, "Cool Rain (Реалистичный дождь)", "Графика", "Звуковые"},
      {"coolrain-optional-mod", true, "Cool Rain (Реалистичный дождь)", "Графика", "Звуковые"},
      {"my_zoom_tweaks-optional-mod", true, "Just Zoom (Приближение камеры)", "Интерфейс", "Плавное"},
      {"VIVECRAFT-optional-mod", true, "Vivecraft (VR режим)", "VR", "Поддержка"},
      {"vivecraft-x-optional-mod", true, "Vivecraft (VR режим)", "VR", "Поддержка"},  // metadata never beats a row
      {"roxy-optional-mod", false, "Overtone / Roxy", "Звук", "Будет загружен с сервера. Пространственный"},
      {"Better_Sleep-optional-mod", true, "Better Sleep", "Утилиты", "Клиентская"},  // empty title keeps the name
      {"titled-optional-mod", true, "Заголовок", "", "Описание из каталога"},        // tag taken even when empty
      {"a-optional-mod-optional-mod_b", true, "a b", "Прочее", "Клиентская"},
      {"ÜBER-optional-mod", false, "ÜBER", "Прочее", "Будет загружен с сервера. Клиентская"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto d = describe_optional_mod(state, c.key, c.installed);
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.category, c.category);
    // rfind from position 0 returns 0 only when the description starts with the expected text.
    EXPECT_EQ(d.description.rfind(c.description_start, 0), 0u) << d.description;
  }
}

// Sorting is by category, then name, in byte order, so "Графика" precedes "Звук" and "Прочее".
// Only names shared exactly get " · " and the key without "-optional-mod" appended: "Z" and "Z "
// stay as they are.
TEST(DedupeAndSort, SameNamesGetTheirKeysAndTheSortIsStable) {
  auto mod = [](std::string key, std::string name, std::string category) {
    OptionalMod m;
    m.key = std::move(key);
    m.name = std::move(name);
    m.category = std::move(category);
    return m;
  };
  std::vector<OptionalMod> mods = {mod("b-optional-mod", "T", "Прочее"), mod("a-optional-mod", "T", "Прочее"),
                                   mod("c-optional-mod-optional-mod", "Same", "Звук"),
                                   mod("keep", "Same", "Звук"), mod("z1", "Z", "Графика"),
                                   mod("z2", "Z ", "Графика")};
  dedupe_and_sort_optional_mods(mods);
  std::vector<std::string> names;
  for (auto& m : mods) names.push_back(m.category + "|" + m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Графика|Z", "Графика|Z ", "Звук|Same · c", "Звук|Same · keep",
                                             "Прочее|T · a", "Прочее|T · b"}));
  // One entry: renamed never, sorted never; equal entries keep their order.
  std::vector<OptionalMod> one = {mod("k", "n", "c")};
  dedupe_and_sort_optional_mods(one);
  EXPECT_EQ(one[0].name, "n");
  // Same category and same name even after the renaming: the earlier stays first.
  std::vector<OptionalMod> equal = {mod("k-optional-mod", "x", "c"), mod("k", "x", "c"), mod("a", "a", "c")};
  equal[0].description = "first";
  equal[1].description = "second";
  dedupe_and_sort_optional_mods(equal);
  ASSERT_EQ(equal.size(), 3u);
  EXPECT_EQ(equal[0].name, "a");
  EXPECT_EQ(equal[1].name, "x · k");
  EXPECT_EQ(equal[1].description, "first");
  EXPECT_EQ(equal[2].description, "second");
}

TEST_F(OptionalModsTest, ToggleRenamesOnceAndOnlyWhenItChangesSomething) {
  put("a-optional-mod.jar", "A");
  put("b-optional-mod.jar.disabled", "B");
  put("c-optional-mod.jar", "C");
  scan_optional_mods(state);
  auto index_of = [&](std::string_view key) {
    for (std::size_t i = 0; i < state.optional_mods.size(); ++i)
      if (state.optional_mods[i].key == key) return i;
    return std::size_t(-1);
  };
  // Already in the wanted state, or out of range: nothing at all.
  toggle_optional_mod(state, index_of("a-optional-mod"), true);
  toggle_optional_mod(state, 99, false);
  EXPECT_EQ(folder(state.mods_dir),
            (std::vector<std::string>{"a-optional-mod.jar", "b-optional-mod.jar.disabled", "c-optional-mod.jar"}));

  toggle_optional_mod(state, index_of("a-optional-mod"), false);
  toggle_optional_mod(state, index_of("b-optional-mod"), true);
  EXPECT_EQ(folder(state.mods_dir),
            (std::vector<std::string>{"a-optional-mod.jar.disabled", "b-optional-mod.jar", "c-optional-mod.jar"}));
  EXPECT_EQ(state.optional_mods[index_of("a-optional-mod")].file_name, "a-optional-mod.jar.disabled");
  EXPECT_FALSE(state.optional_mods[index_of("a-optional-mod")].enabled);
  EXPECT_TRUE(state.optional_mods[index_of("b-optional-mod")].enabled);

  // The new name is taken meanwhile: no rename, the entry stays.
  put("c-optional-mod.jar.disabled", "someone else's");
  toggle_optional_mod(state, index_of("c-optional-mod"), false);
  EXPECT_TRUE(state.optional_mods[index_of("c-optional-mod")].enabled);
  EXPECT_EQ(test::read_file(state.mods_dir / "c-optional-mod.jar"), "C");
  EXPECT_EQ(test::read_file(state.mods_dir / "c-optional-mod.jar.disabled"), "someone else's");
  // The file vanished: the rename fails silently.
  fs::remove(state.mods_dir / "b-optional-mod.jar");
  toggle_optional_mod(state, index_of("b-optional-mod"), false);
  EXPECT_TRUE(state.optional_mods[index_of("b-optional-mod")].enabled);
  EXPECT_TRUE(state.download_queue.empty());
}

// Server-only mods are toggled to off, then to on. Each key is queued once, by the first call,
// even for t, whose server name already lists it as off. The second round finds both keys in
// flight and changes nothing.
TEST_F(OptionalModsTest, ModsNotInstalledQueueOneDownloadEach) {
  state.optional_files = {server_file("game data/P/mods/s-optional-mod.jar", 10, "h1"),
                          server_file("game data/P/mods/t-optional-mod.jar.disabled", 20, "h2")};
  scan_optional_mods(state);
  ASSERT_EQ(state.optional_mods.size(), 2u);
  for (int round = 0; round < 2; ++round)
    for (std::size_t i = 0; i < state.optional_mods.size(); ++i) toggle_optional_mod(state, i, round == 0 ? false : true);
  ASSERT_EQ(state.download_queue.size(), 2u);
  EXPECT_EQ(state.downloads_in_flight, (std::set<std::string>{"s-optional-mod", "t-optional-mod"}));
  for (const auto& d : state.download_queue) {
    EXPECT_FALSE(d.enabled);  // the first wish holds; the second toggle found the key queued
    // Queue entries are matched to their server files by hash, since the queue order is not
    // asserted.
    const auto& f = d.hash == "h1" ? state.optional_files[0] : state.optional_files[1];
    EXPECT_EQ(d.directory, f.directory);
    EXPECT_EQ(d.name, f.name);
    EXPECT_EQ(d.size, f.size);
  }
  // The entries themselves wait for the rescan after the download.
  EXPECT_FALSE(state.optional_mods[0].installed);
  // A server file that vanished from the list queues nothing.
  state.download_queue.clear();
  state.downloads_in_flight.clear();
  state.optional_files.clear();
  // With the server list empty, a not-installed mod has nothing to download, so neither the queue
  // nor the in-flight set changes.
  toggle_optional_mod(state, 0, true);
  EXPECT_TRUE(state.download_queue.empty());
  EXPECT_TRUE(state.downloads_in_flight.empty());
}

}  // namespace
}  // namespace kelvoran
