// Messages quote only the start of a long outside value: a 50 MB string in an
// answer must not become a 50 MB error text.
#include "envelope_record.hpp"
#include "net/manifest.hpp"
#include "util/json_read.hpp"
#include "util/message_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran {
namespace {

using test::Envelope;

TEST(MessageText, CutAtAWholeCharacterWithEllipsis) {
  EXPECT_EQ(cut_for_message("short"), "short");
  EXPECT_EQ(cut_for_message(std::string(300, 'a')), std::string(300, 'a'));
  EXPECT_EQ(cut_for_message(std::string(301, 'a')), std::string(300, 'a') + "…");
  // "я" is two bytes: a cut inside it backs up to the character before.
  std::string cyrillic;
  for (int i = 0; i < 200; ++i) cyrillic += "я";
  EXPECT_EQ(cut_for_message(cyrillic, 5), "яя…");
  EXPECT_EQ(cut_for_message("\xF0\x9F\x98\x80tail", 3), "…");  // a four-byte character does not fit
}

TEST(MessageText, JsonErrorsQuoteOnlyTheStartOfLongValues) {
  const std::string big(1'000'000, 'x');
  const std::string ellipsis = "…";
  struct Case {
    std::string text;
    std::string_view starts;
  };
  const std::vector<Case> cases = {
      {R"({"status":")" + big + R"("})", "invalid type: string \"xxx"},     // a string of the wrong kind
      {R"({"status":0.)" + std::string(1'000'000, '0') + "5}", "invalid type: floating point `0.000"},
      {R"({"status":true,"statusCode":1,"message":null,"data":[")" + big + R"("],"errors":{}})",
       "invalid type: map, expected a sequence"},
      {R"({"status":tru)" + big + "}", "syntax error: "},                   // the lexer's last token
  };
  for (const auto& c : cases) {
    auto r = json::read<Envelope>(c.text);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.starts)) << r.error().substr(0, 200);
    EXPECT_LT(r.error().size(), 600u) << r.error().substr(0, 200);
  }
  auto r = json::read<Envelope>(R"({"status":")" + big + R"("})");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find(ellipsis + "\", expected a boolean at line 1 column"), std::string::npos)
      << r.error().substr(0, 400);
}

TEST(MessageText, ManifestPathsQuoteOnlyTheirStart) {
  const std::string long_path = "mods/" + std::string(1'000'000, 'p') + std::string(1, '\0') + ".jar";
  auto r = check_manifest_files({ProfileFileDto{long_path, "a.jar", 1, std::string(40, 'a')}});
  ASSERT_FALSE(r);
  EXPECT_LT(r.error().size(), 1000u);
  EXPECT_NE(r.error().find("…"), std::string::npos) << r.error();
  EXPECT_LT(printable_path_text(std::string(100'000, '\x01')).size(), 2000u);
}

}  // namespace
}  // namespace kelvoran
