// Unpacking onto a root that already holds the player's files, execute bits,
// archives that lie about their sizes, full disks and deep trees.
#include "game/archive.hpp"
#include "platform/process.hpp"
#include "platform/unpack_tools.hpp"
#include "small_disk.hpp"
#include "support/links.hpp"
#include "zip_builder.hpp"

#include <gtest/gtest.h>

#include <cstdint>

using namespace kelvoran;
using namespace kelvoran::test;
namespace fs = std::filesystem;

namespace {

// Bytes that do not compress, so an archive's size is its content's.
std::string noise(std::size_t size, std::uint32_t seed = 2463534242u) {
  // An xorshift32 generator using shifts 13, 17 and 5, keeping the low byte of each step. The same
  // seed always gives the same bytes, and a zero seed would give only zeros.
  std::string out(size, '\0');
  for (auto& c : out) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    c = static_cast<char>(seed & 0xff);
  }
  return out;
}

// The player's world and settings in an existing game-data root.
void write_player_files(const fs::path& game_data) {
  // Three player files. The helper below checks only two of them, because some archives replace
  // options.txt on purpose.
  write_file(game_data / "saves/world/level.dat", "my world");
  write_file(game_data / "options.txt", "my options");
  write_file(game_data / "screenshots/me.png", "me");
}

void expect_player_files(const fs::path& game_data) {
  EXPECT_EQ(read_file(game_data / "saves/world/level.dat"), "my world");
  EXPECT_EQ(read_file(game_data / "screenshots/me.png"), "me");
}

#ifndef _WIN32
// Only the owner's execute bit is tested.
bool executable(const fs::path& p) {
  return (fs::status(p).permissions() & fs::perms::owner_exec) != fs::perms::none;
}
#endif

}  // namespace

TEST(UnpackOntoExistingRoot, MergesFoldersAndReplacesOnlyFiles) {
  TempDir t;
  fs::path root = t / "root";
  write_player_files(root / "game data");
  write_zip(t / "a.zip", {{"game data/options.txt", "package options"},
                          {"game data/saves/", ""},
                          {"game data/saves/readme.txt", "package"},
                          {"shared data/runtime/bin/javaw.exe", "java"}});
  // The third argument is a staging folder inside the root, and it must be gone afterwards.
  auto r = unpack_archive(t / "a.zip", root, root / ".unpack");
  ASSERT_TRUE(r.has_value()) << r.error().text;
  expect_player_files(root / "game data");
  // A file from the archive replaces the player's file of the same name, while the saves folder is
  // merged.
  EXPECT_EQ(read_file(root / "game data/options.txt"), "package options");
  EXPECT_EQ(read_file(root / "game data/saves/readme.txt"), "package");
  EXPECT_EQ(read_file(root / "shared data/runtime/bin/javaw.exe"), "java");
  // The staging folder is removed after a successful unpack.
  EXPECT_FALSE(fs::exists(root / ".unpack"));
}

TEST(UnpackOntoExistingRoot, ClashFailsBeforeAnythingMoves) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    std::string clash;
  };
  const Case cases[] = {
      // A file named like the player's folder of worlds.
      {"file over folder", {{"game data/options.txt", "package"}, {"game data/saves", "a file"}}, "game data/saves"},
      // A folder (with something in it) where the player keeps a file.
      {"folder over file", {{"game data/options.txt", "package"}, {"game data/options.txt.d/", ""},
                            {"game data/screenshots/me.png/inner.txt", "x"}}, "game data/screenshots/me.png"},
  };
  // Each case puts a harmless entry ahead of the clash, to show that the whole archive is checked
  // before anything moves.
  for (const auto& c : cases) {
    TempDir t;
    fs::path root = t / "root";
    write_player_files(root / "game data");
    write_zip(t / "a.zip", c.entries);
    auto r = unpack_archive(t / "a.zip", root, root / ".unpack");
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_TRUE(r.error().decisive) << c.what;
    // The error names the clashing path inside «» quotes.
    EXPECT_NE(r.error().text.find("«" + c.clash + "»"), std::string::npos) << r.error().text;
    expect_player_files(root / "game data");
    // Nothing of the archive arrived, not even the entries before the clash.
    EXPECT_EQ(read_file(root / "game data/options.txt"), "my options") << c.what;
    // The archive's folder entry before the clash was not created either.
    EXPECT_FALSE(fs::exists(root / "game data/options.txt.d")) << c.what;
    EXPECT_FALSE(fs::exists(root / ".unpack")) << c.what;
  }
}

TEST(UnpackOntoExistingRoot, LinkedGameDataIsWrittenThrough) {
  TempDir t;
  fs::path root = t / "root";
  fs::path elsewhere = t / "other place/game data";
  write_player_files(elsewhere);
  fs::create_directories(root);
  // "game data" in the root is a directory link to a folder elsewhere.
  KL_DIRECTORY_SYMLINK_OR_SKIP(elsewhere, root / "game data");
  write_zip(t / "a.zip", {{"game data/options.txt", "package options"},
                          {"game data/config/a.cfg", "cfg"},
                          {"game data/saves/world/extra.dat", "extra"}});
  auto r = unpack_archive(t / "a.zip", root, root / ".unpack");
  ASSERT_TRUE(r.has_value()) << r.error().text;
  // The link itself survives the unpack; it is not replaced by a real folder.
  ASSERT_TRUE(fs::is_symlink(root / "game data"));
  expect_player_files(elsewhere);
  EXPECT_EQ(read_file(elsewhere / "options.txt"), "package options");
  EXPECT_EQ(read_file(elsewhere / "config/a.cfg"), "cfg");
  EXPECT_EQ(read_file(elsewhere / "saves/world/extra.dat"), "extra");
}

TEST(UnpackOntoExistingRoot, LinkedGameDataOnAnotherDisk) {
  TempDir t;
  // A 4 MiB tmpfs, so the linked game data sits on a different filesystem from the root and its
  // staging folder.
  SmallDisk disk(t / "disk", 4 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  fs::path elsewhere = disk.path() / "game data";
  write_player_files(elsewhere);
  fs::path root = t / "root";
  fs::create_directories(root);
  KL_DIRECTORY_SYMLINK_OR_SKIP(elsewhere, root / "game data");
  write_zip(t / "a.zip", {{"game data/options.txt", "package options"},
                          {"game data/config/deep/a.cfg", "cfg"},
                          {"game data/bin/run.sh", "#!/bin/sh\nexit 3\n", false, false, 0100755},
                          {"shared data/x.txt", "x"}});
  auto r = unpack_archive(t / "a.zip", root, root / ".unpack");
  ASSERT_TRUE(r.has_value()) << r.error().text;
  ASSERT_TRUE(fs::is_symlink(root / "game data"));
  expect_player_files(elsewhere);
  EXPECT_EQ(read_file(elsewhere / "options.txt"), "package options");
  EXPECT_EQ(read_file(elsewhere / "config/deep/a.cfg"), "cfg");
#ifndef _WIN32
  EXPECT_TRUE(executable(elsewhere / "bin/run.sh"));
#endif
  EXPECT_EQ(read_file(root / "shared data/x.txt"), "x");
  // The exact listing shows that nothing extra, such as staging leftovers, ended up on the other
  // disk.
  EXPECT_EQ(tree(elsewhere), (std::vector<std::string>{"bin", "bin/run.sh", "config", "config/deep",
                                                       "config/deep/a.cfg", "options.txt", "saves", "saves/world",
                                                       "saves/world/level.dat", "screenshots",
                                                       "screenshots/me.png"}));
  EXPECT_FALSE(fs::exists(root / ".unpack"));
}

#ifndef _WIN32  // Windows keeps no Unix mode bits
TEST(ExtractModes, ExecuteBitsFromUnixModes) {
  TempDir t;
  write_zip(t / "a.zip", {{"runtime/bin/java", "#!/bin/sh\nexit 7\n", false, false, 0100755},
                          {"runtime/bin/owner-only", "#!/bin/sh\nexit 8\n", false, false, 0100700},
                          {"runtime/lib/data.txt", "data", false, false, 0100644},
                          {"runtime/no-mode.txt", "plain"}});
  // Runs the same checks on the built-in extractor and on the whole unpack chain.
  for (bool whole_chain : {false, true}) {
    fs::path out = t / (whole_chain ? "chain" : "built-in");
    if (whole_chain) {
      auto r = unpack_archive(t / "a.zip", out, out / ".unpack");
      ASSERT_TRUE(r.has_value()) << r.error().text;
    } else {
      ASSERT_TRUE(extract_zip_archive(t / "a.zip", out).has_value());
    }
    EXPECT_TRUE(executable(out / "runtime/bin/java"));
    EXPECT_TRUE(executable(out / "runtime/bin/owner-only"));
    // Mode 0700 gives execute to the owner only, so others get no execute bit.
    EXPECT_EQ(fs::status(out / "runtime/bin/owner-only").permissions() & fs::perms::others_exec, fs::perms::none);
    EXPECT_FALSE(executable(out / "runtime/lib/data.txt"));
    // An entry with no stored mode is not made executable.
    EXPECT_FALSE(executable(out / "runtime/no-mode.txt"));
    platform::ProcessSpec spec;
    spec.program = out / "runtime/bin/java";
    auto run = platform::run_capture(spec);
    ASSERT_TRUE(run.has_value()) << run.error();
    // Exit code 7 proves the unpacked script really ran.
    EXPECT_EQ(run->exit_code, 7);
  }
}
#endif

TEST(ExtractLimits, EntryYieldingMoreThanDeclaredIsStopped) {
  TempDir t;
  // 8 MiB of zeros deflate to a few KiB; the header then claims 1 KiB.
  write_zip(t / "bomb.zip", {{"big.bin", std::string(8 * 1024 * 1024, '\0')}});
  // The header now claims 1024 bytes for 8 MiB of content.
  set_declared_sizes(t / "bomb.zip", 1024);
  // The archive stays small, so only the decompressed size exceeds the claim.
  ASSERT_LT(fs::file_size(t / "bomb.zip"), 64u * 1024);

  fs::path out = t / "out";
  auto r = extract_zip_archive(t / "bomb.zip", out);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("«big.bin»"), std::string::npos) << r.error();
  // Writing stops at the declared size, so the partial file is at most 1024 bytes.
  EXPECT_LE(fs::file_size(out / "big.bin"), 1024u);

  fs::path root = t / "root";
  write_player_files(root / "game data");
  auto chain = unpack_archive(t / "bomb.zip", root, root / ".unpack");
  ASSERT_FALSE(chain.has_value());
  EXPECT_TRUE(chain.error().decisive);
  // The root holds exactly the player's files, so no staging folder and no part of big.bin remain.
  EXPECT_EQ(tree(root), (std::vector<std::string>{"game data", "game data/options.txt", "game data/saves",
                                                  "game data/saves/world", "game data/saves/world/level.dat",
                                                  "game data/screenshots", "game data/screenshots/me.png"}));
}

TEST(ExtractLimits, ArchiveLargerThanTheDiskIsRefusedBeforeWriting) {
  TempDir t;
  auto available = fs::space(t.path()).available;
  // Each entry claims 3.75 GiB; together more than the disk has free.
  constexpr std::uint32_t CLAIM = 0xF0000000u;
  std::vector<ZipEntry> entries;
  // Example: with 10 GiB free, 10737418240 / 4026531840 = 2, so 4 entries claim about 15 GiB.
  for (std::uintmax_t i = 0; i < available / CLAIM + 2; ++i)
    entries.push_back({"part" + std::to_string(i) + ".bin", "tiny"});
  write_zip(t / "huge.zip", entries);
  set_declared_sizes(t / "huge.zip", CLAIM);

  fs::path root = t / "root";
  fs::create_directories(root);
  auto r = unpack_archive(t / "huge.zip", root, root / ".unpack");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().decisive);
  // rfind(…, 0) == 0 checks that the text begins with the fixed not-enough-space prefix.
  EXPECT_EQ(r.error().text.rfind("Недостаточно места на диске: для распаковки нужно ", 0), 0u) << r.error().text;
  EXPECT_TRUE(tree(root).empty());
  // The built-in extractor also refuses and writes nothing.
  EXPECT_FALSE(extract_zip_archive(t / "huge.zip", t / "direct").has_value());
  EXPECT_TRUE(tree(t / "direct").empty());
}

TEST(ExtractLimits, DiskFillingDuringSystemUnpackSaysSo) {
  TempDir t;
  SmallDisk disk(t / "disk", 2 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  // 3 MiB of bytes that do not compress cannot fit on a 2 MiB disk.
  write_zip(t / "a.zip", {{"big.bin", noise(3 * 1024 * 1024)}});
  fs::path root = disk.path() / "root";
  fs::create_directories(root);

  // unzip says only "exit code 50" when the disk fills up.
  auto tool = unpack_with_tool(platform::shell_unpack_tool(t / "a.zip", root / "direct"));
  ASSERT_FALSE(tool.has_value());
  EXPECT_EQ(tool.error().text, "Недостаточно места на диске: он заполнился во время распаковки");
  EXPECT_TRUE(tool.error().decisive);
  // Clears what unzip wrote, so the next step starts with an empty root.
  fs::remove_all(root / "direct");

  // Junk in front: the built-in reader refuses it, so the system's tools unpack it.
  prepend_junk(t / "a.zip", 4096);
  auto r = unpack_archive(t / "a.zip", root, root / ".unpack");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "Недостаточно места на диске: он заполнился во время распаковки");
  // After the failure, the root is left empty, with no staging folder.
  EXPECT_TRUE(tree(root).empty());
}

TEST(UnpackedTreeCheck, NamesTheEntryShortlyEvenDeepDown) {
  TempDir t;
  // A link named by its place in the tree, not by where it points.
  fs::path shallow = t / "shallow";
  fs::create_directories(shallow / "shared data");
  // The link points to a real system folder, but the error names the link by its place in the
  // tree.
  KL_DIRECTORY_SYMLINK_OR_SKIP("/etc", shallow / "shared data/link");
  auto r = verify_unpacked_tree(shallow);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Архив отклонён: «shared data/link» после распаковки не является обычным файлом или папкой");

  // 400 nested folders with a link at the bottom: the message stays short
  // and keeps the entry's own name.
  fs::path deep = t / "deep";
  fs::path at = deep;
  fs::create_directory(at);
  // Each step adds one "d", building a chain of 400 nested folders.
  for (int i = 0; i < 400; ++i) fs::create_directory(at /= "d");
  // A regular file high up in the tree is not a problem; only the link is rejected.
  write_file(deep / "d/d/file.txt", "ok");
  KL_SYMLINK_OR_SKIP("/etc/passwd", at / "evil-link");
  r = verify_unpacked_tree(deep);
  ASSERT_FALSE(r.has_value());
  EXPECT_LT(r.error().size(), 500u) << r.error().size();
  EXPECT_NE(r.error().find("d/d/d/d/evil-link»"), std::string::npos) << r.error();
  // The ellipsis marks the part of the long path that was left out, while the tail ending in the
  // entry's name is kept.
  EXPECT_NE(r.error().find("…"), std::string::npos);

  fs::remove(at / "evil-link");
  // Once the link is removed, the 400-deep tree passes, so depth alone is not rejected here.
  EXPECT_TRUE(verify_unpacked_tree(deep).has_value());
}

TEST(UnpackedTreeCheck, DeepArchivesThroughTheSystemUnpacker) {
  if (test::under_wine()) GTEST_SKIP() << "wine has no tar.exe and only a stub of PowerShell";

  struct Case {
    int depth;
    bool link;
  };
  // The tar program unpacks trees deeper than a path can name: the check
  // refuses them with a short text, and nothing stays behind.
  for (auto c : {Case{400, true}, Case{2100, false}}) {
    TempDir t;
    std::string name;
    for (int i = 0; i < c.depth; ++i) name += "d/";
    std::vector<ZipEntry> entries = {{name + "file.txt", "ok"}};
    // The third field marks a link entry whose content "/etc" is its target.
    if (c.link) entries.push_back({name + "link", "/etc", true});
    write_zip(t / "deep.zip", entries);
    // The leading junk makes the built-in reader refuse the archive, so the system's tools unpack
    // it.
    prepend_junk(t / "deep.zip", 4096);
    fs::path root = t / "root";
    fs::create_directories(root);
    auto r = unpack_archive(t / "deep.zip", root, root / ".unpack");
    ASSERT_FALSE(r.has_value()) << c.depth;
    EXPECT_TRUE(r.error().decisive) << c.depth;
    EXPECT_LT(r.error().text.size(), 500u) << c.depth;
    EXPECT_EQ(r.error().text.rfind("Архив отклонён: «", 0), 0u) << r.error().text;
    // Whether the cause was the link or the depth, nothing of the archive stays in the root.
    EXPECT_TRUE(tree(root).empty()) << c.depth;
  }
}
