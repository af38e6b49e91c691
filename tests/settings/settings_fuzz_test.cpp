// Random mutations of settings files: every outcome is a record or an error text
// with a position, never a crash.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "support/temp_home.hpp"

namespace kelvoran {
namespace {

TEST(SettingsFuzz, MutatedFilesNeverCrash) {
  test::TempHome home;  // saving protects tokens with a key under the home folder
  const std::vector<std::string> seeds = {
      R"({"theme_preset":"slate","theme_color":[1,2,3],"ram_mb":4096,"xms_mb":null,
"saved_user":["Steve","u-1","plain-token",null],"custom_game_dir":"  D:\\Игры  ",
"profile_stats":{"Surv10":{"total_playtime_secs":18446744073709551615,"last_launch_time":-5}},
"account_profile_stats":{"u-1":{"Surv10":{"total":[1,2],"playtime_by_day":{"-1":3,"20268":4}}}},
"pack_launch_overrides":{"p":{"enabled":true,"options":[1,null,2,3,false,null,""]}},"signed_out":true})",
      R"(["light",null,false,true,1,2,3,4,true,"j","a","b",null,null,{},{},{},false])",
      R"({"theme_preset":{"kelvoran":null},"account_profile_stats":{"u":{"p":[]}}})",
  };
  const std::string alphabet = "{}[],:\"\\-+.0123456789eEtrufalsn \n\xD0\xB9\xFF";
  std::mt19937 rng(20261216);
  int accepted = 0;
  for (int round = 0; round < 10000; ++round) {
    std::string doc = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t pos = rng() % (doc.size() + 1);
      switch (rng() % 4) {
        case 0: doc.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
        case 1: if (pos < doc.size()) doc.erase(pos, 1 + rng() % 4); break;
        case 2: if (pos < doc.size()) doc[pos] = alphabet[rng() % alphabet.size()]; break;
        default: {  // splice a piece of the document elsewhere
          const std::size_t from = rng() % (doc.size() + 1);
          doc.insert(pos, doc.substr(from, rng() % 16));
        }
      }
    }
    auto r = settings_from_text(doc);
    if (r) {
      ++accepted;
      // What was read is written and read back unchanged.
      auto text = settings_to_text(*r);
      ASSERT_TRUE(text) << text.error();
      auto back = settings_from_text(*text);
      ASSERT_TRUE(back) << back.error() << "\n" << *text;
      EXPECT_EQ(*back, *r);
    } else {
      EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
    }
  }
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace kelvoran
