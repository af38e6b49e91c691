/*
 * Checks the validation cache: turning file paths into normalised keys, parsing the tab-separated
 * cache text, lookups by size and by modification time, reading a file's modification time in
 * milliseconds, and writing and loading ".validation_cache.tsv" under a root with a fallback
 * store. Write tests look at the file's exact text and at what else is left in the folder. The
 * last test limits the process file size to see which error a failed write reports.
 */
#include "game/validation_cache.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace kelvoran {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// Keys are cut to start at a known top folder such as "game data", "shared data" or "assets".
// Separators become backslashes, leading separators vanish, and the whole key is lower-cased with
// full Unicode rules.
TEST(NormalizeCachePath, Table) {
  struct Case {
    const char* in;
    const char* key;
  };
  const Case cases[] = {
      {"/game data/Pack1/mods/A.jar", "game data\\pack1\\mods\\a.jar"},
      {"C:\\Users\\x\\AppData\\Roaming\\Kelvoran\\game data\\Pack1\\mods\\a.jar", "game data\\pack1\\mods\\a.jar"},
      {"shared data/assets/objects/ab/abcd", "shared data\\assets\\objects\\ab\\abcd"},
      {"x/assets/y/game data/z", "game data\\z"},  // "game data\" wins over an earlier "assets\"
      {"Root/Assets/indexes/1.json", "assets\\indexes\\1.json"},
      {"\\\\\\//options.txt", "options.txt"},
      {"", ""},
      // Full Unicode lower case, not ASCII only.
      {"game data/Сборка/МОДЫ/Ёж.JAR", "game data\\сборка\\моды\\ёж.jar"},
      {"game data/p/\xE1\xBA\x9E.jar", "game data\\p\\\xC3\x9F.jar"},             // capital sharp s -> ß
      {"game data/p/\xC4\xB0stanbul", "game data\\p\\i\xCC\x87stanbul"},         // dotted capital I -> i + U+0307
      {"game data/p/ΟΔΟΣ", "game data\\p\\οδος"},                                 // final sigma
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_cache_path(c.in), c.key) << c.in;
  // Ill-formed UTF-8 does not break the key function.
  EXPECT_FALSE(normalize_cache_path("game data/\xFF\xFE/A").empty());
}

TEST(ParseValidationCache, LineTable) {
  ValidationCache cache;
  // Five lines survive: ok, plus, max, the Cyrillic path and last. Lines are rejected for three or
  // five fields, an empty size, a size with a trailing space, a minus sign, or 2^64, which
  // overflows 64 bits. A blank line is skipped.
  parse_validation_cache(
      "game data\\p\\ok.jar\t12\t1000\tabc\n"
      "three\t1\t2\n"
      "five\t1\t2\tx\ty\n"
      "emptysize\t\t2\tx\n"
      "trailingspace\t1 \t2\tx\n"
      "minus\t-1\t2\tx\n"
      "plus\t+12\t+0\th\n"
      "overflow\t18446744073709551616\t2\tx\n"
      "max\t18446744073709551615\t2\t\n"
      "game data/Сборка/Мод.jar\t5\t6\tcafe\r\n"
      "\n"
      "last\t7\t8\tnolf",
      cache);
  EXPECT_EQ(cache.size(), 5u);
  EXPECT_EQ(cache.at("game data\\p\\ok.jar").sha1, "abc");
  // A leading "+" is accepted, so "+12" and "+0" parse as 12 and 0.
  EXPECT_EQ(cache.at("plus").size, 12u);
  EXPECT_EQ(cache.at("plus").mtime, 0u);
  EXPECT_EQ(cache.at("max").size, UINT64_MAX);
  EXPECT_EQ(cache.at("max").sha1, "");
  EXPECT_EQ(cache.at("game data\\сборка\\мод.jar").sha1, "cafe");  // CR dropped, key normalised
  EXPECT_EQ(cache.at("last").sha1, "nolf");
}

// Keys are normalised before they are stored, so both spellings collide and the later line
// replaces the earlier one.
TEST(ParseValidationCache, LaterLineWithSameKeyWins) {
  ValidationCache cache;
  parse_validation_cache("Game Data/X/a.jar\t1\t1\tfirst\ngame data\\x\\a.jar\t2\t2\tsecond\n", cache);
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.at("game data\\x\\a.jar").sha1, "second");
}

TEST(ParseValidationCache, GarbageNeverCrashes) {
  ValidationCache cache;
  std::string garbage;
  // Pseudo-random bytes and lines of nothing but separators. The test only requires the calls to
  // return.
  for (int i = 0; i < 5000; ++i) garbage.push_back(static_cast<char>((i * 7919) % 256));
  parse_validation_cache(garbage, cache);
  parse_validation_cache("\t\t\t\n\r\n\t", cache);
  SUCCEED();
}

// The size must match exactly. The modification time matches when it is equal or when either the
// probe or the stored value is 0. Lookup paths are normalised like stored ones.
TEST(CachedHash, SizeAndMtimeRules) {
  ValidationCache cache;
  insert_cached_state(cache, "/game data/P/a.jar", {10, 500, "h"});
  insert_cached_state(cache, "game data/P/zero.jar", {10, 0, "z"});
  EXPECT_EQ(cached_hash_by_size(cache, "GAME DATA\\p\\a.jar", 10), "h");
  EXPECT_EQ(cached_hash_by_size(cache, "game data/p/a.jar", 11), std::nullopt);
  EXPECT_EQ(cached_hash_by_size_and_mtime(cache, "game data/p/a.jar", 10, 500), "h");
  EXPECT_EQ(cached_hash_by_size_and_mtime(cache, "game data/p/a.jar", 10, 501), std::nullopt);
  EXPECT_EQ(cached_hash_by_size_and_mtime(cache, "game data/p/a.jar", 10, 0), "h");  // probe 0 matches
  EXPECT_EQ(cached_hash_by_size_and_mtime(cache, "game data/p/zero.jar", 10, 77), "z");  // stored 0 matches
  EXPECT_EQ(cached_hash_by_size_and_mtime(cache, "game data/p/a.jar", 9, 500), std::nullopt);
  EXPECT_EQ(cached_hash_by_size(cache, "game data/p/missing.jar", 10), std::nullopt);
}

TEST(FileMtime, MillisecondsSinceEpochAndZeroBefore1970) {
  TempDir dir;
  const auto path = dir / "f";
  write_file(path, "x");
  using namespace std::chrono;
  // The time is set 700 microseconds past a whole millisecond and reads back truncated to that
  // millisecond. A time in 1969 reads as 0, not a negative value, and a missing file gives no
  // value.
  const sys_time<milliseconds> when{milliseconds{1'765'000'123'456}};
  test::set_modified(path, file_clock::from_sys(when) + microseconds{700});
  EXPECT_EQ(file_mtime_millis(path), 1'765'000'123'456u);
  test::set_modified(path, file_clock::from_sys(sys_seconds{sys_days{year{1969} / 6 / 1}}));
  EXPECT_EQ(file_mtime_millis(path), 0u);
  EXPECT_FALSE(file_mtime_millis(dir / "missing").has_value());
}

TEST(ValidationCacheFile, WriteThenLoadRoundTrip) {
  TempDir root;
  ValidationCache cache;
  insert_cached_state(cache, "game data/Пак/mods/Мод.jar", {123, 456, "abcdef"});
  insert_cached_state(cache, "shared data/runtime/java.exe", {1, 0, ""});
  ASSERT_TRUE(write_validation_cache(root.path(), cache).has_value());
  const std::string text = read_file(root / ".validation_cache.tsv");
  // Each entry is written as key, size, mtime and hash separated by tabs, ending in "\n", with the
  // key normalised. Loading with no fallback store gives back an equal map.
  EXPECT_NE(text.find("game data\\пак\\mods\\мод.jar\t123\t456\tabcdef\n"), std::string::npos);
  EXPECT_EQ(load_validation_cache(root.path(), std::nullopt), cache);
  // Only the cache file is left: the temporary file was renamed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), {}), 1);
}

TEST(ValidationCacheFile, EmptyMapWritesEmptyFileAndReplacesOld) {
  TempDir root;
  write_file(root / ".validation_cache.tsv", "old\t1\t1\tx\n");
  // An empty map still writes, leaving a zero-byte file in place of the old one.
  ASSERT_TRUE(write_validation_cache(root.path(), {}).has_value());
  EXPECT_EQ(std::filesystem::file_size(root / ".validation_cache.tsv"), 0u);
}

TEST(ValidationCacheFile, WriteIntoMissingFolderFailsWithoutThrowing) {
  TempDir root;
  write_file(root / "file", "x");  // a file stands where the folder must be
  // The write fails with an error value instead of throwing.
  EXPECT_FALSE(write_validation_cache(root / "file", {}).has_value());
}

TEST(ValidationCacheFile, LegacyFileOnlyWhenPrimaryGivesNothing) {
  TempDir root, store;
  // The fallback file holds a full absolute path, which normalisation cuts down to "game
  // data\p\a.jar".
  write_file(store / ".validation_cache.tsv", "C:\\Users\\u\\AppData\\Roaming\\Kelvoran\\game data\\P\\a.jar\t1\t2\tlegacy\n");

  // No primary file, an empty one, one of invalid lines, one that is not UTF-8: the legacy file is read.
  for (const char* primary : {static_cast<const char*>(nullptr), "", "bad line\nx\t-1\t2\th\n", "a\t1\t2\t\xFF\n"}) {
    if (primary) write_file(root / ".validation_cache.tsv", primary);
    auto cache = load_validation_cache(root.path(), store.path());
    EXPECT_EQ(cached_hash_by_size(cache, "game data/P/a.jar", 1), "legacy") << (primary ? primary : "(none)");
  }
  // Once the primary file has a valid line, the fallback file is not read or merged, so only b.jar
  // is present.
  write_file(root / ".validation_cache.tsv", "game data/P/b.jar\t3\t4\tmain\n");
  auto cache = load_validation_cache(root.path(), store.path());
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cached_hash_by_size(cache, "game data/P/b.jar", 3), "main");

  // The game-data root is the store itself: read once, no fallback to the same file.
  write_file(store / ".validation_cache.tsv", "garbage");
  // When the root is the store itself, the garbage file is read once and the result is empty.
  EXPECT_TRUE(load_validation_cache(store.path(), store.path()).empty());
}

TEST(ValidationCacheFile, EntriesThatWouldSplitALineAreNotWritten) {
  TempDir root;
  ValidationCache cache;
  // A key with a newline and a hash with a tab would break the line format. Both entries are
  // skipped and only "fine" is written.
  cache["evil\nkey"] = {1, 2, "x"};
  cache["good"] = {1, 2, "y\tz"};
  cache["fine"] = {1, 2, "h"};
  ASSERT_TRUE(write_validation_cache(root.path(), cache).has_value());
  EXPECT_EQ(read_file(root / ".validation_cache.tsv"), "fine\t1\t2\th\n");
}

TEST(ValidationCacheFile, StaleTemporaryFilesOfOurNamingAreRemovedOnWrite) {
  namespace fs = std::filesystem;
  TempDir root;
  const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // Only regular files named ".validation_cache.tsv.<digits>.tmp" that are an hour old get
  // removed. The digits may run as long as the largest 64-bit value.
  const std::vector<std::string> stale = {".validation_cache.tsv.123.tmp", ".validation_cache.tsv.18446744073709551615.tmp"};
  // A fresh one may be another synchronisation writing right now; the others are not ours.
  const std::vector<std::string> kept = {".validation_cache.tsv.555.tmp", ".validation_cache.tsv.abc.tmp",
                                         ".validation_cache.tsv.tmp", ".validation_cache.tsv..tmp", "other.123.tmp",
                                         "settings.json.tmp"};
  for (const auto& name : stale) write_file(root / name, std::string(1000, 'x'));
  for (const auto& name : kept) write_file(root / name, "y");
  for (const auto& name : stale) test::set_modified(root / name, hour_ago);
  // The loop starts at index 1, so the ".555." file stays fresh and is kept. The other kept names
  // are aged but do not match the pattern.
  for (std::size_t i = 1; i < kept.size(); ++i) test::set_modified(root / kept[i], hour_ago);
  fs::create_directories(root / ".validation_cache.tsv.777.tmp");  // a folder is left alone
  test::set_modified(root / ".validation_cache.tsv.777.tmp", hour_ago);

  ASSERT_TRUE(write_validation_cache(root.path(), {}).has_value());
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(root / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(root / name)) << name;
  EXPECT_TRUE(fs::is_directory(root / ".validation_cache.tsv.777.tmp"));
  EXPECT_TRUE(fs::exists(root / ".validation_cache.tsv"));
}

TEST(ValidationCacheFile, WriteFailureNamesTheCause) {
  namespace fs = std::filesystem;
  TempDir root;
  write_file(root / "file", "x");
  // A file standing where the root folder must be fails the write with the system's reason.
  auto r = write_validation_cache(root / "file", {});
  ASSERT_FALSE(r.has_value());
#ifdef _WIN32
  EXPECT_EQ(r.error(), std::errc::no_such_file_or_directory) << r.error().message();  // Windows' own reason
#else
  EXPECT_EQ(r.error(), std::errc::not_a_directory) << r.error().message();
#endif

#ifndef _WIN32  // a file-size limit of the process is POSIX's
  // A file-size limit fails the write as a full disk would: the system's reason,
  // not a generic input/output error, and no temporary file is left.
  ValidationCache cache;
  // 200 entries are well over the 1000-byte limit set below.
  for (int i = 0; i < 200; ++i) insert_cached_state(cache, "game data/p/file" + std::to_string(i), {1, 2, "h"});
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Exceeding the limit would otherwise raise SIGXFSZ and end the process. With the signal
  // ignored, the write fails with EFBIG instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  r = write_validation_cache(root.path(), cache);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), std::errc::file_too_large) << r.error().message();
  // The temporary file was removed after the failed write.
  EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), {}), 1);  // only "file"
#endif
}

}  // namespace
}  // namespace kelvoran
