// Random mutations of valid documents must never crash the reader.
#include "util/json_read.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kelvoran {
namespace {

// Each field exercises a different reader path: plain text, an optional unsigned, a signed list, a
// text-keyed map of doubles and a map whose keys are integers written as text.
struct FuzzRec {
  std::string s;
  std::optional<std::uint32_t> u;
  std::vector<std::int64_t> v;
  std::map<std::string, double> m;
  std::map<std::int64_t, std::uint64_t> days;
};

}  // namespace

// Every member except "u" is defaulted, so a mutation that deletes a member can still read. "u" is
// a plain field whose type is optional.
template <>
struct json::Record<FuzzRec> {
  static constexpr std::string_view name = "FuzzRec";
  static auto fields() {
    return std::tuple(json::defaulted("s", &FuzzRec::s), json::field("u", &FuzzRec::u),
                      json::defaulted("v", &FuzzRec::v), json::defaulted("m", &FuzzRec::m),
                      json::defaulted("days", &FuzzRec::days));
  }
};

namespace {

TEST(JsonFuzz, MutatedDocumentsNeverCrash) {
  const std::vector<std::string> seeds = {
      R"({"s":"тест","u":5,"v":[1,-2,3],"m":{"a":1.5,"b":-2e3},"days":{"-1":1,"20268":7}})",
      R"(["x",null,[],{},{}])",
      R"({"s":"\u0041\n","u":4294967295,"v":[9223372036854775807,-9223372036854775808]})",
  };
  // The alphabet mixes JSON punctuation, digits, the letters of true, false and null, whitespace,
  // the two bytes of a Cyrillic letter and a lone 0xFF byte. Edits therefore break syntax, number
  // forms and UTF-8 alike.
  const std::string alphabet = "{}[],:\"\\-+.0123456789eEtrufalsn \n\xD0\xB9\xFF";
  // The fixed seed makes all 20000 rounds repeatable, so any failure can be reproduced.
  std::mt19937 rng(12345);
  int ok = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string doc = seeds[rng() % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !doc.empty(); ++e) {
      // pos may equal doc.size(), which lets an insert append at the end. Erase and replace skip
      // that position.
      std::size_t pos = rng() % (doc.size() + 1);
      switch (rng() % 3) {
        case 0: doc.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
        // Between one and three bytes are removed. std::string::erase stops at the end of the
        // text.
        case 1: if (pos < doc.size()) doc.erase(pos, 1 + rng() % 3); break;
        default: if (pos < doc.size()) doc[pos] = alphabet[rng() % alphabet.size()]; break;
      }
    }
    // A refused document must still name its position. A message without " at line " fails the
    // test.
    auto r = json::read<FuzzRec>(doc);
    if (r) ++ok;
    else EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
  }
  // At least one mutated document must read, so the test cannot pass merely because every input is
  // refused.
  EXPECT_GT(ok, 0);
}

}  // namespace
}  // namespace kelvoran
