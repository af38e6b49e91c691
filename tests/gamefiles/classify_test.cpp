#include "game/classify.hpp"
#include "game/sha1.hpp"
#include "game/validation_cache.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;

std::string sha1_of(const std::string& bytes) {
  Sha1 s;
  s.update(bytes);
  return s.finalize_hex();
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

class ClassifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(::testing::TempDir()) /
           ("classify-" + std::to_string(::getpid()) + "-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  void write(const std::string& rel, const std::string& bytes) {
    fs::path p = root / fs::path(rel);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::string read(const std::string& rel) {
    std::ifstream in(root / fs::path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A manifest entry whose server content is `bytes`.
  static ProfileFileDto entry(const std::string& dir, const std::string& bytes) {
    return {dir, fs::path(dir).filename().string(), bytes.size(), sha1_of(bytes)};
  }
  static std::vector<std::string> dirs(const std::vector<ProfileFileDto>& list) {
    std::vector<std::string> out;
    for (auto& e : list) out.push_back(e.directory);
    return out;
  }
  uint64_t mtime(const std::string& rel) { return *file_mtime_millis(root / fs::path(rel)); }

  fs::path root;
};

TEST_F(ClassifyTest, TableOfKeptHashedAndDownloaded) {
  const std::string good = "server content";
  const std::string bad = "local change!!";  // same length as good
  ASSERT_EQ(good.size(), bad.size());

  // Present user data, changed: kept as the player has it.
  write("game data/P/saves/w/level.dat", bad);
  write("game data/P/options.txt", bad);
  write("game data/P/configs/mod.cfg", bad);  // "config" matches by substring
  // Missing user data: fetched.
  // Asset of the right size with other content: trusted by size.
  write("shared data/assets/objects/ab/abcd", bad);
  write("game data/P/resources/assets/x.png", bad);
  // Wrong size: fetched (first group).
  write("game data/P/lib/short.jar", "short");
  // Right size, wrong content, no cache: hashed, fetched (second group).
  write("game data/P/lib/changed.jar", bad);
  // Right size and content: hashed and kept.
  write("game data/P/lib/good.jar", good);

  std::vector<ProfileFileDto> manifest = {
      entry("game data/P/saves/w/level.dat", good),
      entry("/game data/P/options.txt", good),
      entry("game data/P/configs/mod.cfg", good),
      entry("game data/P/servers.dat", good),
      entry("shared data/assets/objects/ab/abcd", good),
      entry("game data/P/resources/assets/x.png", good),
      entry("game data/P/lib/changed.jar", good),
      entry("\\game data\\P\\lib\\short.jar", good),
      entry("game data/P/lib/good.jar", good),
      entry("game data/P/lib/missing.jar", good),
  };
  ValidationCache cache;
  auto download = classify_manifest_files(root, manifest, cache);
  EXPECT_EQ(dirs(download), (std::vector<std::string>{"game data/P/servers.dat", "\\game data\\P\\lib\\short.jar",
                                                      "game data/P/lib/missing.jar", "game data/P/lib/changed.jar"}));
  EXPECT_EQ(read("game data/P/saves/w/level.dat"), bad);  // never touched
  // The proved file went into the cache and the cache was written.
  auto hit = cached_hash_by_size_and_mtime(cache, "game data/P/lib/good.jar", good.size(), mtime("game data/P/lib/good.jar"));
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, sha1_of(good));
  EXPECT_TRUE(fs::exists(root / ".validation_cache.tsv"));
}

TEST_F(ClassifyTest, CacheHitOutsideModsReadsNothingButModsAreAlwaysHashed) {
  const std::string good = "server content";
  const std::string bad = "local change!!";
  write("game data/P/lib/a.jar", bad);
  write("game data/P/mods/b.jar", bad);
  ValidationCache cache;
  // The cache vouches for both with the right hash: only a read could tell.
  insert_cached_state(cache, "game data/P/lib/a.jar", {good.size(), mtime("game data/P/lib/a.jar"), sha1_of(good)});
  insert_cached_state(cache, "game data/P/mods/b.jar", {good.size(), mtime("game data/P/mods/b.jar"), sha1_of(good)});
  auto download = classify_manifest_files(
      root, {entry("game data/P/lib/a.jar", good), entry("game data/P/mods/b.jar", good)}, cache);
  EXPECT_EQ(dirs(download), (std::vector<std::string>{"game data/P/mods/b.jar"}));
}

TEST_F(ClassifyTest, SizeOnlyCacheMatchIsRefreshedWithoutWritingTheFile) {
  const std::string good = "server content";
  write("game data/P/lib/a.jar", good);
  ValidationCache cache;
  insert_cached_state(cache, "game data/P/lib/a.jar", {good.size(), 12345, sha1_of(good)});
  auto download = classify_manifest_files(root, {entry("game data/P/lib/a.jar", good)}, cache);
  EXPECT_TRUE(download.empty());
  EXPECT_EQ(cache.begin()->second.mtime, mtime("game data/P/lib/a.jar"));
  EXPECT_FALSE(fs::exists(root / ".validation_cache.tsv"));  // nothing was hashed
}

TEST_F(ClassifyTest, UpperCaseManifestHashMatches) {
  const std::string good = "server content";
  write("game data/P/lib/a.jar", good);
  auto e = entry("game data/P/lib/a.jar", good);
  e.hash = upper(e.hash);
  ValidationCache cache;
  EXPECT_TRUE(classify_manifest_files(root, {e}, cache).empty());
}

TEST_F(ClassifyTest, SwitchedOffOptionalMods) {
  const std::string good = "optional mod content";
  const std::string bad = "optional mod CONTENT";
  const std::string dir = "game data/P/mods/foo-optional-mod.jar";
  struct Case {
    const char* label;
    std::string enabled_file;   // empty: absent
    std::string disabled_file;  // empty: absent
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"off and intact", "", good, {}},
      {"off and damaged: fetched again switched off", "", bad, {dir + ".disabled"}},
      {"off with the wrong size: treated by the plain path", "", "xx", {dir}},
      {"both present: only the switched-off copy counts", bad, good, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(root / "game data");
    if (!c.enabled_file.empty()) write(dir, c.enabled_file);
    if (!c.disabled_file.empty()) write(dir + ".disabled", c.disabled_file);
    ValidationCache cache;
    EXPECT_EQ(dirs(classify_manifest_files(root, {entry(dir, good)}, cache)), c.expected);
    if (!c.enabled_file.empty()) {
      EXPECT_EQ(read(dir), c.enabled_file);
    }
  }
}

TEST_F(ClassifyTest, UserDataRulesMatchByTextAndStopAtModsFolders) {
  const std::string good = "server content";
  const std::string bad = "local change!!";
  struct Case {
    std::string dir;
    bool kept;  // present and changed: kept as the player has it, else fetched
  };
  const Case cases[] = {
      {"game data/P/myoptions.txt", true},             // a plain suffix, no separator needed
      {"game data/P/Servers.DAT", true},               // compared lower-cased
      {"game data/P/options.txt.bak", false},          // a suffix must end the path
      {"game data/P/logsbackup/latest.log", true},     // "/logs" as a substring
      {"game data/P/ShaderPacks/a.zip", true},
      {"game data/P/notsaves/a.dat", false},           // the name must follow a separator
      {"game data/P/mods/config/x.cfg", false},        // a mods folder holds no user data
      {"game data/P/mods/options.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    fs::remove_all(root / "game data");
    write(c.dir, bad);
    ValidationCache cache;
    auto download = classify_manifest_files(root, {entry(c.dir, good)}, cache);
    EXPECT_EQ(download.empty(), c.kept);
    EXPECT_EQ(read(c.dir), bad);
  }
}

// Outside a mods folder a switched-off optional mod is vouched for by the cache
// under its ".disabled" name; inside one it is always read.
TEST_F(ClassifyTest, CachedSwitchedOffOptionalModOutsideModsFolder) {
  const std::string good = "optional mod content";
  const std::string bad = "optional mod CONTENT";
  for (const std::string dir : {"game data/P/extras/foo-optional-mod.jar", "game data/P/mods/foo-optional-mod.jar"}) {
    SCOPED_TRACE(dir);
    const bool in_mods = dir.find("/mods/") != std::string::npos;
    fs::remove_all(root / "game data");
    write(dir + ".disabled", bad);  // only a read could tell
    {
      ValidationCache cache;
      insert_cached_state(cache, dir + ".disabled", {good.size(), mtime(dir + ".disabled"), sha1_of(good)});
      auto download = classify_manifest_files(root, {entry(dir, good)}, cache);
      EXPECT_EQ(download.empty(), !in_mods);
    }
    {
      // Right size, another time: accepted and the time refreshed.
      ValidationCache cache;
      insert_cached_state(cache, dir + ".disabled", {good.size(), 1, sha1_of(good)});
      auto download = classify_manifest_files(root, {entry(dir, good)}, cache);
      EXPECT_EQ(download.empty(), !in_mods);
      if (!in_mods) {
        auto hit = cached_hash_by_size_and_mtime(cache, dir + ".disabled", good.size(), mtime(dir + ".disabled"));
        ASSERT_TRUE(hit);
        EXPECT_EQ(*hit, sha1_of(good));
      }
    }
    EXPECT_FALSE(fs::exists(root / fs::path(dir)));
  }
}

TEST_F(ClassifyTest, UnsafeAndDuplicateEntriesTouchNothingAndAreListedOnce) {
  const std::string good = "content";
  write("x", "outside of the packs");
  ValidationCache cache;
  auto download = classify_manifest_files(root,
                                          {entry("../../x", good), entry("C:\\x", good),
                                           entry("game data/P/a.jar", good), entry("game data/p/A.jar", good)},
                                          cache);
  EXPECT_EQ(dirs(download), (std::vector<std::string>{"../../x", "C:\\x", "game data/P/a.jar"}));
  EXPECT_EQ(read("x"), "outside of the packs");
}

}  // namespace
}  // namespace kelvoran
