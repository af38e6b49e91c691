/*
 * Checks the Sha1 hasher, its two compress paths, file hashing, path joining and the mismatch
 * finder, using OpenSSL's EVP SHA-1 as an independent reference. The parameterised suite forces
 * each compress path through sha1_force_path and restores the earlier path in TearDown, so other
 * tests see the default. Random data comes from seeded generators, which makes every failure
 * replayable. Further tests hash files on disk, hash lists in parallel while keeping input order,
 * and join relative paths under a root so the result never climbs out of it.
 */
#include "game/paths.hpp"
#include "game/sha1.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace kelvoran {
namespace {

using test::TempDir;
using test::write_file;

// Reference digest from EVP_Digest, written as lowercase hex with the high nibble first. A byte
// 0xa9 becomes "a9", so a 20-byte digest gives 40 characters.
std::string openssl_sha1_hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr);
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < len; ++i) {
    hex.push_back(DIGITS[md[i] >> 4]);
    hex.push_back(DIGITS[md[i] & 15]);
  }
  return hex;
}

// Each byte keeps the low 8 bits of one 64-bit draw, so a given seed always yields the same data.
std::string random_bytes(std::mt19937_64& rng, std::size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

std::string sha1_of(std::string_view data) {
  Sha1 sha;
  sha.update(data);
  return sha.finalize_hex();
}

// Runs every test once per compress path the processor has.
class Sha1PathTest : public ::testing::TestWithParam<Sha1Path> {
 protected:
  // The active path is saved before forcing, so TearDown can restore it even when the forced path
  // is unavailable and the test is skipped.
  void SetUp() override {
    saved_ = sha1_active_path();
    if (!sha1_force_path(GetParam())) GTEST_SKIP() << "this processor has no SHA instructions";
  }
  void TearDown() override { sha1_force_path(saved_); }
  Sha1Path saved_{};
};

// The name generator gives the two instances readable suffixes instead of numeric indices.
INSTANTIATE_TEST_SUITE_P(Paths, Sha1PathTest, ::testing::Values(Sha1Path::Portable, Sha1Path::ShaNi),
                         [](const auto& info) { return info.param == Sha1Path::ShaNi ? "ShaNi" : "Portable"; });

// The fixed digests cover empty input, inputs spanning one and two blocks, and a million bytes,
// which runs through many full blocks.
TEST_P(Sha1PathTest, PublishedVectors) {
  struct Case {
    std::string input;
    const char* hex;
  };
  const std::vector<Case> cases = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      {std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha1_of(c.input), c.hex) << c.input.size() << " bytes";
}

TEST_P(Sha1PathTest, RandomInputsInRandomPiecesMatchOpenSsl) {
  // The seed is offset by the path value, so the two paths are fed different data.
  std::mt19937_64 rng(0x6b656c76 + static_cast<int>(GetParam()));
  for (int round = 0; round < 400; ++round) {
    // Mostly short lengths around the block edges, some long ones.
    const std::size_t len = round % 8 == 0 ? rng() % 300'000 : rng() % 1'000;
    const std::string data = random_bytes(rng, len);
    Sha1 sha;
    for (std::size_t pos = 0; pos < len;) {
      // One piece in three is 0 to 3 bytes and the others are up to 199, clamped to what is left.
      // Tiny pieces force partial blocks to be buffered across calls.
      std::size_t piece = std::min<std::size_t>(len - pos, rng() % 3 == 0 ? rng() % 4 : rng() % 200);
      // An occasional extra zero-length update must leave the state unchanged.
      if (rng() % 5 == 0) sha.update(data.data() + pos, 0);
      sha.update(data.data() + pos, piece);
      pos += piece;
    }
    ASSERT_EQ(sha.finalize_hex(), openssl_sha1_hex(data)) << "length " << len;
  }
}

TEST_P(Sha1PathTest, PiecesAroundTheBlockSizeGiveTheSameDigest) {
  std::mt19937_64 rng(7);
  // 4133 bytes is not a multiple of any piece size tried. With 64-byte pieces there are 64 full
  // pieces and a final one of 37 bytes, since substr shortens the last piece.
  const std::string data = random_bytes(rng, 4096 + 37);
  const std::string whole = sha1_of(data);
  EXPECT_EQ(whole, openssl_sha1_hex(data));
  for (std::size_t piece : {1, 55, 56, 63, 64, 65}) {
    Sha1 sha;
    for (std::size_t pos = 0; pos < data.size(); pos += piece) sha.update(std::string_view(data).substr(pos, piece));
    EXPECT_EQ(sha.finalize_hex(), whole) << "pieces of " << piece;
  }
}

TEST_P(Sha1PathTest, PaddingEdges) {
  // One block holds 55 bytes plus the 0x80 marker and the 8-byte length (55+1+8=64). At 56 bytes
  // the padding spills into a second block, and 119/120 repeat this one block later.
  for (std::size_t len : {55, 56, 57, 63, 64, 65, 119, 120, 127, 128}) {
    const std::string data(len, 'k');
    EXPECT_EQ(sha1_of(data), openssl_sha1_hex(data)) << len;
  }
}

// Both compress functions start from the same random five-word state rather than the usual initial
// values. Each run covers 1 to 40 consecutive 64-byte blocks, so the paths must agree on arbitrary
// state and on carrying it from block to block.
TEST(Sha1Compress, BothPathsAgreeOnManyBlocks) {
  if (!sha1_sha_ni_available()) GTEST_SKIP() << "this processor has no SHA instructions";
  std::mt19937_64 rng(99);
  for (int round = 0; round < 50; ++round) {
    const std::size_t blocks = 1 + rng() % 40;
    const std::string data = random_bytes(rng, blocks * 64);
    std::uint32_t a[5], b[5];
    for (int i = 0; i < 5; ++i) a[i] = b[i] = static_cast<std::uint32_t>(rng());
    sha1_compress_portable(a, reinterpret_cast<const std::uint8_t*>(data.data()), blocks);
    sha1_compress_sha_ni(b, reinterpret_cast<const std::uint8_t*>(data.data()), blocks);
    ASSERT_EQ(std::vector<std::uint32_t>(a, a + 5), std::vector<std::uint32_t>(b, b + 5));
  }
}

TEST(Sha1File, SizesAroundTheReadBuffer) {
  TempDir dir;
  std::mt19937_64 rng(3);
  // The sizes are empty, one block, and just below, at and above 65536 bytes, plus several
  // megabytes, each compared with the reference digest.
  for (std::size_t size : {0, 1, 64, 65'535, 65'536, 65'537, 3 * 1024 * 1024 + 17}) {
    const std::string data = random_bytes(rng, size);
    const auto path = dir / ("f" + std::to_string(size));
    write_file(path, data);
    auto hex = sha1_file_hex(path);
    ASSERT_TRUE(hex.has_value()) << hex.error().message();
    EXPECT_EQ(*hex, openssl_sha1_hex(data)) << size;
  }
}

TEST(Sha1File, MissingFileAndFolderAreErrors) {
  TempDir dir;
  EXPECT_FALSE(sha1_file_hex(dir / "missing.jar").has_value());
  // A missing file and a directory both give an error rather than the hash of empty input.
  EXPECT_FALSE(sha1_file_hex(dir.path()).has_value());
}

#ifndef _WIN32  // named pipes in the file system and /dev/zero are POSIX's
// A FIFO with no writer would block on open, and /dev/zero never ends. sha1_file_hex must return
// an error for both instead of hanging.
TEST(Sha1File, SpecialFilesAreErrorsNotHangs) {
  TempDir dir;
  const auto fifo = dir / "pipe.jar";
  ASSERT_EQ(std::system(("mkfifo '" + fifo.string() + "'").c_str()), 0);
  EXPECT_FALSE(sha1_file_hex(fifo).has_value());
  EXPECT_FALSE(sha1_file_hex("/dev/zero").has_value());
}
#endif

// Letter case is ignored, but a 39-character prefix, an extra digit and one changed digit all
// fail.
TEST(Sha1Hex, MatchingIgnoresAsciiCaseAndRequiresEqualLength) {
  const std::string hex = "a9993e364706816aba3e25717850c26c9cd0d89d";
  EXPECT_TRUE(sha1_hex_matches(hex, "A9993E364706816ABA3E25717850C26C9CD0D89D"));
  EXPECT_FALSE(sha1_hex_matches(hex, hex.substr(0, 39)));
  EXPECT_FALSE(sha1_hex_matches(hex, hex + "0"));
  EXPECT_FALSE(sha1_hex_matches(hex, "a9993e364706816aba3e25717850c26c9cd0d89e"));
}

// Leading separators of either kind, doubled and mixed separators, "." and ".." components and a
// drive prefix are all dropped, not resolved. "game data/../Pack1" keeps "game data", and
// "../../etc/passwd" stays under root.
TEST(JoinRelativePath, LeadingSeparatorsAndUnsafeComponents) {
  const std::filesystem::path root = "/games/root";
  const auto expected = root / "game data" / "Pack1" / "mods" / "a.jar";
  for (const char* rel : {"game data/Pack1/mods/a.jar", "/game data/Pack1/mods/a.jar", "\\game data\\Pack1\\mods\\a.jar",
                          "//game data\\Pack1/mods//a.jar", "/\\game data/Pack1/mods/a.jar",
                          "game data/../Pack1/mods/a.jar"}) {
    EXPECT_EQ(join_relative_path(root, rel), expected) << rel;
  }
  EXPECT_EQ(join_relative_path(root, "../../etc/passwd"), root / "etc" / "passwd");
  EXPECT_EQ(join_relative_path(root, "C:\\Windows\\system.ini"), root / "Windows" / "system.ini");
  EXPECT_EQ(join_relative_path(root, "./a/./b"), root / "a" / "b");
  EXPECT_EQ(join_relative_path(root, ""), root);
  EXPECT_EQ(join_relative_path(root, "/\\/x"), root / "x");
}

TEST(JoinRelativePath, IllFormedUtf8AndReservedNamesGiveAMissNotACrash) {
  TempDir dir;
  // Each ill-formed byte becomes U+FFFD, and the reserved names CON and NUL are kept as they are.
  const auto bad = join_relative_path(dir.path(), "game data/P/\xFF\xC3/mods/CON");
  EXPECT_EQ(bad, dir / "game data" / "P" / test::u8path("\xEF\xBF\xBD\xEF\xBF\xBD") / "mods" / "CON");
  // Hashing such paths must give entries without a hash, not a crash or an exception.
  const auto results = hash_listed_files(std::vector<HashEntry<int>>{{bad, 1}, {join_relative_path(dir.path(), "NUL"), 2}});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0].sha1.has_value());
  EXPECT_FALSE(results[1].sha1.has_value());
}

TEST(HashListedFiles, ParallelResultsEqualOneByOneInInputOrder) {
  TempDir dir;
  std::mt19937_64 rng(11);
  std::vector<HashEntry<int>> entries;
  for (int i = 0; i < 300; ++i) {
    const auto path = dir / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i) + ".bin");
    // Every 13th path is never written, so its entry must come back without a hash.
    if (i % 13 != 0) write_file(path, random_bytes(rng, rng() % 200'000));
    entries.push_back({path, i});
  }
  const auto results = hash_listed_files(entries);
  ASSERT_EQ(results.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The data field carries the input index, which shows results come back in input order despite
    // parallel hashing.
    EXPECT_EQ(results[i].data, static_cast<int>(i));
    auto one = sha1_file_hex(entries[i].path);
    if (i % 13 == 0) {
      EXPECT_FALSE(results[i].sha1.has_value());
    } else {
      ASSERT_TRUE(one.has_value());
      EXPECT_EQ(results[i].sha1, *one);
    }
  }
  // An empty list gives an empty result.
  EXPECT_TRUE(hash_listed_files(std::vector<HashEntry<int>>{}).empty());
}

TEST(FindMismatchedFiles, KeepsMissingAndChangedInInputOrder) {
  TempDir dir;
  write_file(dir / "a.jar", "aaa");
  write_file(dir / "b.jar", "bbb");
  write_file(dir / "c.jar", "ccc");
  // a.jar matches. missing.jar is absent and b.jar has changed. c.jar matches although its
  // expected hex is upper case. "short" has a 39-character hash and is kept because the lengths
  // differ.
  std::vector<ExpectedFile<std::string>> entries = {
      {dir / "a.jar", openssl_sha1_hex("aaa"), "a"},
      {dir / "missing.jar", openssl_sha1_hex("x"), "missing"},
      {dir / "b.jar", openssl_sha1_hex("not b"), "b"},
      {dir / "c.jar", [] { auto h = openssl_sha1_hex("ccc"); for (auto& ch : h) ch = static_cast<char>(std::toupper(ch)); return h; }(), "c"},
      {dir / "a.jar", openssl_sha1_hex("aaa").substr(1), "short"},
  };
  const auto kept = find_mismatched_files(entries);
  std::vector<std::string> names;
  for (const auto& k : kept) names.push_back(k.data);
  EXPECT_EQ(names, (std::vector<std::string>{"missing", "b", "short"}));
  EXPECT_EQ(kept[1].path, dir / "b.jar");

  // Removing "missing", "b" and "short" leaves a.jar and c.jar, which both match, so nothing is
  // reported.
  entries.erase(entries.begin() + 1, entries.begin() + 3);
  entries.pop_back();
  EXPECT_TRUE(find_mismatched_files(entries).empty());
}

}  // namespace
}  // namespace kelvoran
