/*
 * Tests how a mod jar yields its icon. jar_icon_candidates reads the metadata files
 * (neoforge.mods.toml, then mods.toml, then fabric.mod.json) into an ordered list of entry names,
 * followed by icon.png and logo.png. read_jar_icon then tries the names in that order and returns
 * the first regular entry within the byte and pixel caps that decodes, shrunk or enlarged into the
 * 64-pixel square by icon_fit_size and resize_rgba. Further tests check that an open archive does
 * not block renaming and that load_mod_icons_task answers exactly once over a one-shot channel.
 * Local helpers build archives and name an icon by the colour of its first pixel.
 */
#include "game/jar_icon.hpp"

#include "install/zip_builder.hpp"
#include "platform/file_ops.hpp"
#include "platform/zip_open.hpp"
#include "support/image_fixtures.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <memory>

namespace kelvoran {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::ZipEntry;

// Opaque image of one colour, used so that any pixel of the result identifies the source.
RgbaImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
    img.pixels[i] = r;
    img.pixels[i + 1] = g;
    img.pixels[i + 2] = b;
    img.pixels[i + 3] = 255;
  }
  return img;
}

std::string red_png() { return test::png_bytes(solid(8, 8, 255, 0, 0)); }
std::string green_png() { return test::png_bytes(solid(8, 8, 0, 255, 0)); }
std::string blue_png() { return test::png_bytes(solid(8, 8, 0, 0, 255)); }

// A valid PNG of exactly `size` bytes: a private ancillary chunk pads it.
std::string png_of_size(std::size_t size, const RgbaImage& img) {
  // Drops the trailing 12-byte IEND chunk (length, type and CRC, no data) and appends a padding
  // chunk before re-adding it. The padding is size minus the current length minus 12 for its own
  // framing minus 12 for IEND, so size must exceed the plain PNG by at least 24.
  std::string png = test::png_bytes(img);
  const std::string iend = png.substr(png.size() - 12);
  png.resize(png.size() - 12);
  test::put_png_chunk(png, "prVt", std::string(size - png.size() - 12 - 12, 'p'));
  return png + iend;
}

// The colour of the icon's first pixel, "none" without an icon.
std::string colour_of(const std::optional<RgbaImage>& icon) {
  // Thresholds allow for resampling and JPEG drift. Anything not clearly pure red, green or blue
  // counts as "other".
  if (!icon) return "none";
  const auto* p = icon->pixels.data();
  if (p[0] > 200 && p[1] < 50 && p[2] < 50) return "red";
  if (p[1] > 200 && p[0] < 50 && p[2] < 50) return "green";
  if (p[2] > 200 && p[0] < 50 && p[1] < 50) return "blue";
  return "other";
}

// Entries stored uncompressed, so that a test can find and damage their bytes.
void write_stored_jar(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* z = zip_open(test::utf8_path(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_TRUE(z);
  for (const auto& [name, data] : entries) {
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    const zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(idx, 0);
    // ZIP_CM_STORE writes each entry's bytes verbatim, which lets the damage test locate the logo
    // with find.
    zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

struct ZipCloser {
  // zip_discard closes the handle without writing any changes back.
  void operator()(zip_t* z) const { zip_discard(z); }
};

std::vector<std::string> candidates_of(const fs::path& jar) {
  int err = 0;
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(test::utf8_path(jar).c_str(), ZIP_RDONLY, &err));
  // The sentinel turns a failed open into a visible mismatch instead of an empty list.
  if (!z) return {"not a zip"};
  return jar_icon_candidates(z.get());
}

using Names = std::vector<std::string>;

TEST(JarIconCandidates, MetadataOrderAndStrictDocuments) {
  const Names tail = {"icon.png", "logo.png"};
  // Every list ends with icon.png then logo.png, whatever the metadata says.
  auto plus_tail = [&](Names head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const std::string forge = "modLoader=\"javafml\"\n[[mods]]\nmodId=\"examplemod\"\nlogoFile=\"logo_big.png\"\n";
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    Names expected;
  };
  // Each [[mods]] table contributes its logoFile, then assets/<modId>/icon.png, in the order the
  // tables appear. Key order inside a table does not matter. Any type error, duplicate key or
  // invalid UTF-8 drops every candidate from that file, even those from earlier good tables.
  // mcmod.info and a top-level logoFile are ignored, and folders or linked entries are not read as
  // metadata.
  const std::vector<Case> cases = {
      {"nothing", {{"a.class", "x"}}, tail},
      {"only mcmod.info", {{"mcmod.info", "[{\"modid\":\"old\",\"logoFile\":\"old.png\"}]"}}, tail},
      {"forge", {{"META-INF/mods.toml", forge}}, plus_tail({"logo_big.png", "assets/examplemod/icon.png"})},
      {"neoforge first, both read",
       {{"META-INF/mods.toml", forge}, {"META-INF/neoforge.mods.toml", "[[mods]]\nmodId=\"neo\"\n"}},
       plus_tail({"assets/neo/icon.png", "logo_big.png", "assets/examplemod/icon.png"})},
      {"two tables in order",
       {{"META-INF/mods.toml", "[[mods]]\nmodId=\"a\"\nlogoFile=\"a.png\"\n[[mods]]\nlogoFile=\"b.png\"\nmodId=\"b\"\n"}},
       plus_tail({"a.png", "assets/a/icon.png", "b.png", "assets/b/icon.png"})},
      {"top-level logo ignored", {{"META-INF/mods.toml", "logoFile=\"top.png\"\n[[mods]]\nmodId=\"m\"\n"}},
       plus_tail({"assets/m/icon.png"})},
      {"byte-order mark skipped", {{"META-INF/mods.toml", "\xEF\xBB\xBF" + forge}},
       plus_tail({"logo_big.png", "assets/examplemod/icon.png"})},
      {"array form", {{"META-INF/mods.toml", "mods=[[\"arr\",\"arr.png\",\"extra\"]]\n"}},
       plus_tail({"arr.png", "assets/arr/icon.png"})},
      {"array form too short", {{"META-INF/mods.toml", "mods=[[\"arr\"]]\n"}}, tail},
      {"a number as logoFile spoils the file",
       {{"META-INF/mods.toml", "[[mods]]\nmodId=\"ok\"\nlogoFile=\"ok.png\"\n[[mods]]\nmodId=\"n\"\nlogoFile=5\n"}},
       tail},
      {"duplicate key", {{"META-INF/mods.toml", "[[mods]]\nmodId=\"a\"\nmodId=\"b\"\n"}}, tail},
      {"no mods", {{"META-INF/mods.toml", "license=\"MIT\"\n"}}, tail},
      {"not UTF-8", {{"META-INF/mods.toml", "[[mods]]\nmodId=\"\xff\"\n"}}, tail},
      {"bad TOML does not stop fabric",
       {{"META-INF/mods.toml", "[[mods]\n"}, {"fabric.mod.json", "{\"id\":\"fab\",\"icon\":\"f.png\"}"}},
       plus_tail({"f.png", "assets/fab/icon.png"})},
      {"forge before fabric",
       {{"fabric.mod.json", "{\"id\":\"fab\"}"}, {"META-INF/mods.toml", "[[mods]]\nmodId=\"frg\"\n"}},
       plus_tail({"assets/frg/icon.png", "assets/fab/icon.png"})},
      {"folder entry named like metadata", {{"META-INF/mods.toml/", ""}}, tail},
      {"linked metadata", {{"fabric.mod.json", "/etc/passwd", true}}, tail},
  };
  // One path is reused, so each case rewrites the same jar.
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path jar = dir / "m.jar";
    test::write_zip(jar, c.entries);
    EXPECT_EQ(candidates_of(jar), c.expected);
  }
}

// nullopt means the document was refused. An empty list means it parsed but offered nothing, such
// as no icon and no id.
TEST(FabricMetadata, IconFormsAndStrictJson) {
  struct Case {
    const char* json;
    std::optional<Names> expected;
  };
  // Sized icons come as 64, then larger sizes ascending, then smaller ones descending: 64, 128,
  // 32, 16. Keys must be unsigned 32-bit numbers, so "+48" and 4294967295 count while 4294967296,
  // "-1" and words are dropped. A two-element array gives the id then the icon. A byte-order mark,
  // comments or trailing commas make the whole document fail.
  const Case cases[] = {
      {R"({"id":"x","icon":"assets/x/i.png"})", Names{"assets/x/i.png", "assets/x/icon.png"}},
      {R"({"icon":{"16":"a","32":"b","64":"c","128":"d"}})", Names{"c", "d", "b", "a"}},
      {R"({"icon":{"16":"a","256":"b"}})", Names{"b", "a"}},
      {R"({"icon":{"large":"l","-1":"m","":"e","4294967296":"o","+48":"p","4294967295":"q"},"id":"z"})",
       Names{"q", "p", "assets/z/icon.png"}},
      {R"({"icon":{}})", Names{}},
      {R"({"icon":null,"id":"n"})", Names{"assets/n/icon.png"}},
      {R"(["arr","a.png"])", Names{"a.png", "assets/arr/icon.png"}},
      {R"({"schemaVersion":1,"unknown":[1,2,{"x":null}]})", Names{}},
      {R"({"id":"x","icon":5})", std::nullopt},
      {R"({"id":"x","icon":{"16":5}})", std::nullopt},
      {R"({"id":"x","icon":["a.png"]})", std::nullopt},
      {R"({"id":"x","id":"y"})", std::nullopt},
      {"\xEF\xBB\xBF{\"id\":\"x\"}", std::nullopt},
      {"{\"id\":\"x\", // comment\n}", std::nullopt},
      {R"({"id":"x",})", std::nullopt},
      {R"({"id":"x"} trailing)", std::nullopt},
      {R"(["only-id"])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fabric_json_candidates(c.json), c.expected) << c.json;
}

// The short side is rounded to nearest and never drops below 1. 3x2 gives 64x42.67, so 43, and
// 5x1000 gives 0.025 times 5, so 1. 63x64 already fits and stays unchanged.
TEST(IconFitSize, AlwaysBroughtToTheSquare) {
  struct Case {
    std::uint32_t w, h, ew, eh;
  };
  const Case cases[] = {{16, 16, 64, 64}, {100, 50, 64, 32}, {128, 96, 64, 48}, {5, 1000, 1, 64},
                        {63, 64, 63, 64}, {2048, 2048, 64, 64}, {3, 2, 64, 43}, {1000, 5, 64, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(icon_fit_size(c.w, c.h), (std::pair{c.ew, c.eh})) << c.w << "x" << c.h;
    // The resized picture keeps a uniform colour, enlarged or reduced.
    RgbaImage out = resize_rgba(solid(c.w, c.h, 10, 200, 30), c.ew, c.eh);
    ASSERT_EQ(out.pixels.size(), std::size_t(c.ew) * c.eh * 4);
    // The last pixel's green (size - 3) and alpha must stay exact, so resizing keeps a uniform
    // colour right up to the edge.
    EXPECT_EQ(colour_of(out), "other");
    EXPECT_EQ(out.pixels[out.pixels.size() - 3], 200);
    EXPECT_EQ(out.pixels.back(), 255);
  }
  // Reducing averages: a 2 x 1 black and white picture becomes one grey pixel.
  RgbaImage bw{2, 1, {0, 0, 0, 255, 255, 255, 255, 255}};
  // (0 + 255) / 2 = 127.5 comes out as 128, so averages round half up.
  EXPECT_EQ(resize_rgba(bw, 1, 1).pixels, (std::vector<std::uint8_t>{128, 128, 128, 255}));
}

// Each call rewrites the one jar path. Any icon returned must fit the square with one side exactly
// 64.
struct ReadJarIconTest : ::testing::Test {
  TempDir dir;
  fs::path jar = dir / "mod.jar";
  std::string icon_colour(const std::vector<ZipEntry>& entries) {
    test::write_zip(jar, entries);
    auto icon = read_jar_icon(jar);
    if (icon) {
      EXPECT_TRUE(icon->width <= 64 && icon->height <= 64 && (icon->width == 64 || icon->height == 64));
    }
    return colour_of(icon);
  }
};

TEST_F(ReadJarIconTest, FirstCandidateThatDecodesWins) {
  const std::string fabric_abs = R"({"id":"x","icon":"/assets/x/i.png"})";
  // Just a BMP signature and zero bytes.
  const std::string bmp = "BM" + std::string(60, '\0');
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    const char* colour;
  };
  // The candidate order decides, not the order of entries in the archive. Names match exactly and
  // case-sensitively. Leading slashes of metadata paths are stripped, but a backslash is kept as
  // is. Entries that fail to decode, exceed 2048 pixels, are links or are folders are skipped for
  // the next candidate.
  const std::vector<Case> cases = {
      {"no icon at all", {{"a.class", "x"}, {"mcmod.info", "[]"}}, "none"},
      {"icon before logo", {{"logo.png", green_png()}, {"icon.png", red_png()}}, "red"},
      {"names compared exactly", {{"Icon.png", red_png()}, {"logo.png", green_png()}}, "green"},
      {"leading slashes removed", {{"fabric.mod.json", fabric_abs}, {"assets/x/i.png", blue_png()}, {"icon.png", red_png()}},
       "blue"},
      {"double slash", {{"fabric.mod.json", R"({"icon":"//x.png"})"}, {"x.png", blue_png()}}, "blue"},
      {"a backslash stays", {{"fabric.mod.json", R"({"icon":"\\x.png"})"}, {"x.png", blue_png()}}, "none"},
      {"content decides, not the name", {{"icon.png", test::jpeg_bytes(solid(8, 8, 0, 0, 255))}}, "blue"},
      {"BMP skipped", {{"icon.png", bmp}, {"logo.png", green_png()}}, "green"},
      {"WebP", {{"icon.png", test::webp_lossless_bytes(solid(8, 8, 0, 255, 0))}}, "green"},
      {"GIF", {{"logo.png", test::gif_one_red_pixel()}}, "red"},
      {"undecodable logoFile falls through",
       {{"META-INF/mods.toml", "[[mods]]\nlogoFile=\"l.png\"\n"}, {"l.png", red_png().substr(0, 40)}, {"icon.png", green_png()}},
       "green"},
      {"2048 square accepted", {{"icon.png", test::png_bytes(solid(2048, 2048, 255, 0, 0))}}, "red"},
      {"2049 wide skipped", {{"icon.png", test::png_bytes(solid(2049, 10, 255, 0, 0))}, {"logo.png", green_png()}}, "green"},
      {"2049 high skipped", {{"icon.png", test::png_bytes(solid(10, 2049, 255, 0, 0))}, {"logo.png", green_png()}}, "green"},
      {"linked image skipped", {{"icon.png", "logo.png", true}, {"logo.png", green_png()}}, "green"},
      {"folder skipped", {{"icon.png/", ""}, {"logo.png", green_png()}}, "green"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(icon_colour(c.entries), c.colour);
  }
}

TEST_F(ReadJarIconTest, CapsHoldAtTheirExactLimits) {
  // Both byte caps are inclusive: a file of exactly the cap is used, and one byte more makes that
  // entry unusable.
  const RgbaImage red = solid(4, 4, 255, 0, 0);
  EXPECT_EQ(png_of_size(JAR_IMAGE_MAX_BYTES, red).size(), JAR_IMAGE_MAX_BYTES);
  EXPECT_EQ(icon_colour({{"icon.png", png_of_size(JAR_IMAGE_MAX_BYTES, red)}, {"logo.png", green_png()}}), "red");
  EXPECT_EQ(icon_colour({{"icon.png", png_of_size(JAR_IMAGE_MAX_BYTES + 1, red)}, {"logo.png", green_png()}}), "green");

  // The TOML is padded with a comment line so that its length is exactly `size`, for example
  // header, "#", x's, then "\n".
  auto toml_of_size = [](std::size_t size) {
    std::string t = "[[mods]]\nlogoFile=\"meta.png\"\n#";
    t += std::string(size - t.size() - 1, 'x');
    return t + "\n";
  };
  EXPECT_EQ(toml_of_size(JAR_METADATA_MAX_BYTES).size(), JAR_METADATA_MAX_BYTES);
  EXPECT_EQ(icon_colour({{"META-INF/mods.toml", toml_of_size(JAR_METADATA_MAX_BYTES)}, {"meta.png", blue_png()},
                         {"icon.png", red_png()}}),
            "blue");
  // Over the metadata cap, mods.toml yields nothing, so the fallback icon.png (red) wins over
  // meta.png.
  EXPECT_EQ(icon_colour({{"META-INF/mods.toml", toml_of_size(JAR_METADATA_MAX_BYTES + 1)}, {"meta.png", blue_png()},
                         {"icon.png", red_png()}}),
            "red");
}

TEST_F(ReadJarIconTest, DamagedAndHostileArchivesGiveNothingOrTheNextCandidate) {
  // A CRC mismatch in the named logo leaves "icon.png".
  const std::string logo = test::png_bytes(solid(16, 16, 0, 0, 255));
  write_stored_jar(jar, {{"META-INF/mods.toml", "[[mods]]\nlogoFile=\"l.png\"\n"}, {"l.png", logo}, {"icon.png", red_png()}});
  // Before damage, the logo named by logoFile wins.
  EXPECT_EQ(colour_of(read_jar_icon(jar)), "blue");
  {
    std::string bytes = test::read_file(jar);
    const auto at = bytes.find(logo);
    ASSERT_NE(at, std::string::npos);
    // XOR with 0x5a changes one byte of the stored logo, so its data no longer matches the CRC
    // recorded in the archive.
    bytes[at + logo.size() - 5] ^= 0x5a;  // the IEND CRC: the picture alone would still decode
    test::write_file(jar, bytes);
  }
  EXPECT_EQ(colour_of(read_jar_icon(jar)), "red");

  // Sizes declared huge: refused before anything is read.
  test::write_zip(jar, {{"icon.png", red_png()}});
  // Every entry declares 0xFFFFFFF0 bytes, above the image cap, so the only candidate yields
  // nothing.
  test::set_declared_sizes(jar, 0xFFFFFFF0u);
  EXPECT_EQ(colour_of(read_jar_icon(jar)), "none");

  // A bomb: little declared, much more inflated.
  test::write_zip(jar, {{"icon.png", std::string(8u << 20, '\0')}});
  // 8 MiB of zeros inflate far beyond the 100 bytes declared, and the entry must not be accepted.
  test::set_declared_sizes(jar, 100);
  EXPECT_EQ(colour_of(read_jar_icon(jar)), "none");

  // Not an archive, an empty file, a folder, nothing at all.
  test::write_file(jar, "PK\x03\x04 but not really a zip");
  EXPECT_EQ(colour_of(read_jar_icon(jar)), "none");
  test::write_file(jar, "");
  EXPECT_EQ(colour_of(read_jar_icon(jar)), "none");
  // A directory and a missing path give no icon, the same as a bad archive.
  EXPECT_EQ(colour_of(read_jar_icon(dir.path())), "none");
  EXPECT_EQ(colour_of(read_jar_icon(dir / "absent.jar")), "none");
}

// A switch renames the jar while the icon loader may hold it open: the rename
// goes through, and the open archive still reads.
TEST(JarOpenForReading, FileCanBeRenamedAndRemovedWhileOpen) {
  TempDir dir;
  const fs::path jar = dir / "a-optional-mod.jar";
  const fs::path off = dir / "a-optional-mod.jar.disabled";
  test::write_zip(jar, {{"icon.png", red_png()}});
  int code = -1;
  // code receives libzip's error code and stays ZIP_ER_OK on success.
  std::unique_ptr<zip_t, ZipCloser> z(platform::open_zip_for_reading(jar, code));
  ASSERT_TRUE(z) << code;
  EXPECT_EQ(code, ZIP_ER_OK);
  // rename_no_replace reports an error as a truthy value, so false means the rename succeeded
  // while the archive was open.
  EXPECT_FALSE(platform::rename_no_replace(jar, off));
  EXPECT_TRUE(fs::exists(off));
  // After the rename, the already open handle still finds and reads the entry byte for byte.
  EXPECT_EQ(zip_name_locate(z.get(), "icon.png", 0), 0);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(z.get(), "icon.png", 0, &st), 0);
  std::string bytes(st.size, '\0');
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> f(zip_fopen(z.get(), "icon.png", 0), &zip_fclose);
  ASSERT_TRUE(f);
  EXPECT_EQ(zip_fread(f.get(), bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size()));
  EXPECT_EQ(bytes, red_png());
  // The entry is closed first, then the file is removed while the archive itself is still open.
  f.reset();
  std::error_code ec;
  EXPECT_TRUE(fs::remove(off, ec)) << ec.message();
  z.reset();

  // What cannot be opened gives libzip's codes.
  EXPECT_FALSE(platform::open_zip_for_reading(dir / "absent.jar", code));
  EXPECT_EQ(code, ZIP_ER_NOENT);
  test::write_file(jar, "not an archive at all");
  EXPECT_FALSE(platform::open_zip_for_reading(jar, code));
  EXPECT_EQ(code, ZIP_ER_NOZIP);
}

TEST(LoadModIconsTask, AnswersOnceFindsMovedFilesAndStopsForAnAbsentReceiver) {
  TempDir dir;
  // on is found where listed and off only under its .disabled name. plain has no icon, moved
  // exists only without the suffix, and gone exists under neither name.
  test::write_zip(dir / "on-optional-mod.jar", {{"icon.png", red_png()}});
  test::write_zip(dir / "off-optional-mod.jar.disabled", {{"icon.png", green_png()}});
  test::write_zip(dir / "plain-optional-mod.jar", {{"a.class", "x"}});
  // The listed plain .jar exists, so its .disabled sibling is never tried, and plain gets no entry
  // at all.
  test::write_zip(dir / "plain-optional-mod.jar.disabled", {{"icon.png", blue_png()}});  // never looked at
  test::write_zip(dir / "moved-optional-mod.jar", {{"logo.png", blue_png()}});

  int repaints = 0;
  auto [tx, rx] = oneshot_channel<JarIcons>();
  load_mod_icons_task({{"on-optional-mod", dir / "on-optional-mod.jar"},
                       {"off-optional-mod", dir / "off-optional-mod.jar"},  // switched off since the list was made
                       {"plain-optional-mod", dir / "plain-optional-mod.jar"},
                       {"moved-optional-mod", dir / "moved-optional-mod.jar.disabled"},
                       {"gone-optional-mod", dir / "gone-optional-mod.jar"}},
                      std::move(tx), [&] { ++repaints; });
  std::optional<JarIcons> answer;
  // The task has finished by the time it returns, so the answer is already Ready.
  ASSERT_EQ(rx.try_recv(answer), OneShotReceiver<JarIcons>::Poll::Ready);
  EXPECT_EQ(repaints, 1);
  std::vector<std::string> got;
  for (const auto& [key, icon] : *answer) got.push_back(key + "=" + colour_of(icon));
  // Icons come in the order of the input list, not sorted by key, and mods without an icon are
  // left out.
  EXPECT_EQ(got, (std::vector<std::string>{"on-optional-mod=red", "off-optional-mod=green", "moved-optional-mod=blue"}));
  // One answer only: afterwards the channel reads as closed.
  EXPECT_EQ(rx.try_recv(answer), OneShotReceiver<JarIcons>::Poll::Closed);

  // An empty list still answers, with a repaint.
  auto [tx2, rx2] = oneshot_channel<JarIcons>();
  // With no jars, the task still sends an empty answer and calls the repaint once.
  load_mod_icons_task({}, std::move(tx2), [&] { ++repaints; });
  ASSERT_EQ(rx2.try_recv(answer), OneShotReceiver<JarIcons>::Poll::Ready);
  EXPECT_TRUE(answer->empty());
  EXPECT_EQ(repaints, 2);

  // Nobody waits any more: nothing is sent and nobody is woken.
  auto [tx3, rx3] = oneshot_channel<JarIcons>();
  { auto dropped = std::move(rx3); }
  // The receiver is already gone, so neither a send nor a repaint happens.
  load_mod_icons_task({{"on-optional-mod", dir / "on-optional-mod.jar"}}, std::move(tx3), [&] { ++repaints; });
  EXPECT_EQ(repaints, 2);

  // A sender dropped without an answer reads as closed, a live one as pending.
  auto [tx4, rx4] = oneshot_channel<JarIcons>();
  // Pending only while the sender lives. Once it is dropped unsent, the receiver reads Closed.
  EXPECT_EQ(rx4.try_recv(answer), OneShotReceiver<JarIcons>::Poll::Pending);
  { auto dropped = std::move(tx4); }
  EXPECT_EQ(rx4.try_recv(answer), OneShotReceiver<JarIcons>::Poll::Closed);
}

}  // namespace
}  // namespace kelvoran
