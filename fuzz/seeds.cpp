// Writes the starting corpora of the image and ZIP targets with the builders the tests use
// (tests/support/image_fixtures.hpp, tests/install/zip_builder.hpp). The JSON corpus is taken
// from the answers written in the tests' sources by scripts/fuzz.
//
//   kl_fuzz_seeds <corpus root>     writes <root>/image/* and <root>/zip/*
#include "install/zip_builder.hpp"
#include "support/image_fixtures.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace kelvoran::test;

namespace {

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kl_fuzz_seeds <corpus root>\n");
    return 2;
  }
  const fs::path root = argv[1];
  fs::create_directories(root / "image");
  fs::create_directories(root / "zip");

  const auto small = pattern_image(8, 6, 3);
  const std::vector<std::pair<std::string, std::string>> images = {
      {"pattern.png", png_bytes(small)},
      {"interlaced.png", png_interlaced_bytes(small)},
      {"pattern.jpg", jpeg_bytes(small)},
      {"pattern_q20.jpg", jpeg_bytes(pattern_image(17, 9, 5), 20)},
      {"pattern.webp", webp_lossless_bytes(small)},
      {"red.gif", gif_one_red_pixel()},
      {"header_only.png", png_header_only(64, 64)},
  };
  for (const auto& [name, bytes] : images) write(root / "image" / name, bytes);

  const std::vector<std::pair<std::string, std::vector<ZipEntry>>> zips = {
      {"files.zip", {{"a.txt", "alpha"}, {"dir/", ""}, {"dir/b.bin", std::string(300, 'b')}}},
      {"nested.zip", {{"mods/x/y/z.jar", "PK-not-really"}, {"config\\win.cfg", "k=v"}}},
      {"modes.zip", {{"bin/run.sh", "#!/bin/sh\n", false, false, 0100755}}},
      {"link.zip", {{"link", "../outside", true}}},
      {"dotdot.zip", {{"a/../b.txt", "stays inside"}, {"../up.txt", "leaves"}}},
      {"raw_name.zip", {{"\xcf\xf0\xe8\xe2\xe5\xf2.txt", "cp1251 name", false, true}}},
  };
  for (const auto& [name, entries] : zips) write_zip(root / "zip" / name, entries);
  return 0;
}
