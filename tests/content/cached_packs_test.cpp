// The cached pack list under the default data root and the per-pack
// information files that fill its gaps.
#include "launcher/offline_packs.hpp"

#include "core/project_dirs.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kelvoran;
namespace fs = std::filesystem;

namespace {

class CachedPacks : public testing::Test {
 protected:
  test::TempHome home_;
  fs::path root_ = default_game_data_root();

  void write(const fs::path& relative, std::string_view text) {
    const fs::path p = root_ / "offline-mode" / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  void write_list(std::string_view text) { write("profiles.json", text); }
};

}  // namespace

TEST_F(CachedPacks, UnusableListsGiveNone) {
  EXPECT_EQ(load_cached_pack_list(), std::nullopt);  // no file
  const std::string_view cases[] = {
      R"({"data":[]})",
      R"({"data":null})",
      R"({})",
      R"([{"name":"Surv10","displayName":"S"}])",  // a bare array of packs
      R"({"data":[{"name":"A","displayName":"A"}]} x)",
      R"({"data":[{"name":"A","displayName":"A"}],"data":[]})",
      R"({"data":[{"displayName":"no name"}]})",
      "{\"data\":[{\"name\":\"\xff\",\"displayName\":\"A\"}]}",  // not UTF-8
      "",
  };
  for (std::string_view text : cases) {
    write_list(text);
    EXPECT_EQ(load_cached_pack_list(), std::nullopt) << text;
  }
  fs::remove(root_ / "offline-mode" / "profiles.json");
  fs::create_directories(root_ / "offline-mode" / "profiles.json");  // a folder under the file's name
  EXPECT_EQ(load_cached_pack_list(), std::nullopt);
}

TEST_F(CachedPacks, InformationFilesFillMissingIconsAndBackgrounds) {
  write_list(R"(  {"data":[
    {"name":"Slash","displayName":"1","background":"https://cdn.example/bg/","iconBase64":"QUJD"},
    {"name":"IconOnly","displayName":"2","background":"https://cdn.example/keep.png"},
    {"name":"Snake","displayName":"3"},
    {"name":"DataText","displayName":"4"},
    {"name":"..","displayName":"5"},
    {"name":"Untouched","displayName":"6","background":"https://cdn.example/own.png","iconBase64":"T1dO"},
    {"name":"BadJson","displayName":"7"},
    {"name":"SlashKept","displayName":"8","background":"https://cdn.example/x/"}
  ], "other": 1}  )");
  write("Slash/profileInfo.json", R"({"background":"  https://cdn.example/from-info.png  "})");
  write("IconOnly/profileInfo.json", R"({"data":{"iconBase64":"  SUNP  ","background":"https://other.example/no.png"}})");
  write("Snake/profileInfo.json", R"({"data":{"icon_base64":"U05L","background":"https://cdn.example/dir/"}})");
  write("DataText/profileInfo.json", R"({"data":"iconBase64","iconBase64":"REFU"})");
  write("Untouched/profileInfo.json", R"({"background":"https://cdn.example/info.png","iconBase64":"SU5G"})");
  write("BadJson/profileInfo.json", R"({"background":)");
  write("SlashKept/profileInfo.json", R"({"background":"   "})");
  // What a pack called ".." would read if names were not checked.
  std::ofstream(root_ / "profileInfo.json") << R"({"iconBase64":"RVZJTA=="})";

  auto packs = load_cached_pack_list();
  ASSERT_TRUE(packs);
  ASSERT_EQ(packs->size(), 8u);
  const auto& p = *packs;
  EXPECT_EQ(p[0].background, "https://cdn.example/from-info.png");
  EXPECT_EQ(p[0].icon_base64, "QUJD");
  EXPECT_EQ(p[1].background, "https://cdn.example/keep.png");
  EXPECT_EQ(p[1].icon_base64, "SUNP");
  EXPECT_EQ(p[2].icon_base64, std::nullopt);  // only "iconBase64" is read
  EXPECT_EQ(p[2].background, std::nullopt);   // a background ending in "/" is not taken
  EXPECT_EQ(p[3].icon_base64, std::nullopt);  // "data" that is not an object yields nothing
  EXPECT_EQ(p[4].icon_base64, std::nullopt);
  EXPECT_EQ(p[5].background, "https://cdn.example/own.png");
  EXPECT_EQ(p[5].icon_base64, "T1dO");
  EXPECT_EQ(p[6].icon_base64, std::nullopt);
  EXPECT_EQ(p[7].background, "https://cdn.example/x/");  // kept when the file has nothing usable
}
