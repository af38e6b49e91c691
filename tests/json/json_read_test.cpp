/*
 * Checks json::read against records declared through Record specialisations and an enum declared
 * through Variants. It covers both the object and array forms, aliases, defaulted and
 * null-as-absent fields, skipping of unknown members, and the exact error texts with their line
 * and column. A parameterised table pairs malformed inputs with the message each must produce.
 * Further tests cover the nesting limit, integer-keyed maps and fixed-size arrays.
 */
#include "util/json_read.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran {
namespace {

// Both members are required fields. The defaulted operator== lets whole records be compared in
// expectations.
struct Inner {
  std::uint32_t a = 0;
  std::optional<std::string> b;
  bool operator==(const Inner&) const = default;
};

struct Outer {
  std::string name;
  std::int64_t when = 0;
  std::uint8_t small = 0;
  std::vector<Inner> list;
  std::map<std::string, Inner> by_name;
  std::optional<Inner> maybe;
  // Because the member is defaulted, it keeps 7 whenever the text leaves it out, in either the
  // object or the array form.
  std::uint32_t with_default = 7;
  std::vector<std::string> tags;
};

enum class Colour { Red, Green };

}  // namespace

template <>
struct json::Record<Inner> {
  static constexpr std::string_view name = "Inner";
  static auto fields() { return std::tuple(json::field("a", &Inner::a), json::field("b", &Inner::b)); }
};

template <>
struct json::Record<Outer> {
  static constexpr std::string_view name = "Outer";
  static auto fields() {
    // The tuple order is the array form's element order, which is eight elements. "title" fills
    // the same slot as "name", so giving both counts as a duplicate. Under null_as_absent, a null
    // "tags" reads as though the member were missing.
    return std::tuple(json::field("name", &Outer::name).alias("title"), json::field("when", &Outer::when),
                      json::defaulted("small", &Outer::small), json::defaulted("list", &Outer::list),
                      json::defaulted("by_name", &Outer::by_name), json::field("maybe", &Outer::maybe),
                      json::defaulted("with_default", &Outer::with_default),
                      json::defaulted("tags", &Outer::tags).null_as_absent());
  }
};

// Names match exactly: "Red" is refused, while "red" reads as Colour::Red.
template <>
struct json::Variants<Colour> {
  static constexpr std::string_view name = "Colour";
  static constexpr std::array<std::pair<std::string_view, Colour>, 2> values{
      {{"red", Colour::Red}, {"green", Colour::Green}}};
};

namespace {

TEST(JsonRead, ReadsObjectWithNestedRecordsListsAndMaps) {
  // The unknown member is skipped with its nested values. The second list element uses Inner's
  // array form, and "k" appears twice in by_name.
  auto r = json::read<Outer>(R"({"name":"x","when":-5,"unknown":{"deep":[1,2,{"a":null}]},
    "list":[{"a":1},[2,"two"]],"by_name":{"k":{"a":3},"k":{"a":4,"b":"later"}},"maybe":null,"tags":null})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "x");
  EXPECT_EQ(r->when, -5);
  ASSERT_EQ(r->list.size(), 2u);
  // The array [2,"two"] fills Inner in field order: a=2 and b="two".
  EXPECT_EQ(r->list[1], (Inner{2, "two"}));
  EXPECT_EQ(r->by_name.at("k"), (Inner{4, "later"}));  // later entry of a map wins
  EXPECT_FALSE(r->maybe);
  EXPECT_EQ(r->with_default, 7u);
  // tags is null, and null counts as absent, so the default empty list stays.
  EXPECT_TRUE(r->tags.empty());
}

TEST(JsonRead, AliasIsTheSameField) {
  auto r = json::read<Outer>(R"({"title":"t","when":1})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "t");
  // The duplicate is reported under the canonical name "name". Column 19 is the closing quote of
  // the second key.
  auto dup = json::read<Outer>(R"({"title":"t","name":"n","when":1})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "duplicate field `name` at line 1 column 19");
}

TEST(JsonRead, ArrayFormHonoursDefaultsAndLength) {
  // Elements map to name, when, small, list, by_name and maybe. Trailing defaulted elements
  // (with_default and tags) may be left out.
  auto r = json::read<Outer>(R"(["n", 3, 4, [], {}, null])");
  // maybe is a plain field, so its element is required even though its type is optional. Three
  // elements are too few.
  ASSERT_FALSE((json::read<Outer>(R"(["n", 3, 4])")));  // an optional field is still an element
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->small, 4);
  EXPECT_EQ(r->with_default, 7u);
}

struct ErrorCase {
  const char* text;
  const char* error;
};

class JsonReadErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(JsonReadErrors, GivesStandardText) {
  auto r = json::read<Outer>(GetParam().text);
  ASSERT_FALSE(r) << GetParam().text;
  EXPECT_EQ(r.error(), GetParam().error);
}

// Columns point at the last character read when the error is found. "{\"when\":1}" is refused at
// its closing brace, column 10, and empty text reports column 0. After a newline the line count
// rises and the column restarts. A leading byte-order mark is not skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonReadErrors,
    ::testing::Values(
        ErrorCase{"5", "invalid type: integer `5`, expected struct Outer at line 1 column 1"},
        ErrorCase{"\"s\"", "invalid type: string \"s\", expected struct Outer at line 1 column 3"},
        ErrorCase{"null", "invalid type: null, expected struct Outer at line 1 column 4"},
        ErrorCase{"{\"when\":1}", "missing field `name` at line 1 column 10"},
        ErrorCase{"{\"name\":\"a\",\n\"when\":1,\"when\":2}", "duplicate field `when` at line 2 column 15"},
        ErrorCase{"{\"name\":\"a\",\"when\":1.5}", "invalid type: floating point `1.5`, expected i64 at line 1 column 22"},
        ErrorCase{"{\"name\":\"a\",\"when\":9223372036854775808}",
                  "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 38"},
        ErrorCase{"{\"name\":\"a\",\"when\":1,\"small\":256}",
                  "invalid value: integer `256`, expected u8 at line 1 column 32"},
        ErrorCase{"{\"name\":\"a\",\"when\":1,\"small\":-1}",
                  "invalid value: integer `-1`, expected u8 at line 1 column 31"},
        ErrorCase{"{\"name\":\"a\",\"when\":1,\"small\":\"1\"}",
                  "invalid type: string \"1\", expected u8 at line 1 column 32"},
        ErrorCase{"{\"name\":\"a\",\"when\":1,\"list\":[[1,null,3]]}",
                  "invalid length 3, expected struct Inner with 2 elements at line 1 column 39"},
        ErrorCase{"{\"name\":\"a\",\"when\":1,\"list\":[[1]]}",
                  "invalid length 1, expected struct Inner with 2 elements at line 1 column 32"},
        ErrorCase{"{\"name\":\"a\",\"when\":1,\"by_name\":[]}",
                  "invalid type: sequence, expected a map at line 1 column 32"},
        ErrorCase{"[\"a\"]", "invalid length 1, expected struct Outer with 8 elements at line 1 column 5"},
        ErrorCase{"{\"name\":\"a\",\"when\":1} x", "trailing characters at line 1 column 23"},
        ErrorCase{"", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"{\"name\":\"a\"", "EOF while parsing an object at line 1 column 11"},
        ErrorCase{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"}));

TEST(JsonRead, SyntaxErrorsNameLineAndColumn) {
  auto r = json::read<Outer>("{\n  \"name\": tru }");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("at line 2 column"), std::string::npos) << r.error();
}

TEST(JsonRead, DeepNestingIsAnErrorNotACrash) {
  // 100000 unclosed brackets must stop at the reader's depth limit rather than exhaust the stack.
  std::string deep(100000, '[');
  auto r = json::read<std::vector<int>>(deep);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("recursion limit exceeded"), std::string::npos) << r.error();
}

TEST(JsonRead, VariantsAsTextOrSingleKeyObject) {
  EXPECT_EQ(json::read<Colour>("\"green\""), Colour::Green);
  // The single-key object form selects the variant by its key. Here the value is null.
  EXPECT_EQ(json::read<Colour>("{\"red\":null}"), Colour::Red);
  auto bad = json::read<Colour>("\"Red\"");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "unknown variant `Red`, expected one of `red`, `green` at line 1 column 5");
}

TEST(JsonRead, IntegerKeyedMaps) {
  // Keys are parsed as i64 and the map orders them numerically. "20270" appears twice and keeps
  // its later value, 3.
  auto r = json::read<std::map<std::int64_t, std::uint64_t>>(R"({"-1":5,"20270":1,"20268":2,"20270":3})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r), (std::map<std::int64_t, std::uint64_t>{{-1, 5}, {20268, 2}, {20270, 3}}));
  // Refused keys: a date, a leading space, a fraction, a leading zero, and one past the i64
  // maximum.
  for (const char* bad : {R"({"2025-06-29":1})", R"({" 1":1})", R"({"1.5":1})", R"({"01":1})",
                          R"({"9223372036854775808":1})"})
    EXPECT_FALSE((json::read<std::map<std::int64_t, std::uint64_t>>(bad))) << bad;
}

TEST(JsonRead, FixedArrays) {
  // std::array reads exactly N elements, each within u8 range.
  auto ok = json::read<std::array<std::uint8_t, 3>>("[172,150,226]");
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)[2], 226);
  EXPECT_FALSE((json::read<std::array<std::uint8_t, 3>>("[1,2]")));
  EXPECT_FALSE((json::read<std::array<std::uint8_t, 3>>("[1,2,3,4]")));
  // 300 is outside u8 range, so the whole array is refused.
  EXPECT_FALSE((json::read<std::array<std::uint8_t, 3>>("[1,2,300]")));
}

}  // namespace
}  // namespace kelvoran
