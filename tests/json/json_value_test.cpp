// Answers read as a generic JSON value first: a key given twice counts once, at
// its first place, with its last value, at every depth.
#include "net/json_value.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvoran {
namespace {

struct Pair {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  bool operator==(const Pair&) const = default;
};

struct Holder {
  std::vector<Pair> list;
  std::map<std::string, std::uint32_t> map;
};

}  // namespace

template <>
struct json::Record<Pair> {
  static constexpr std::string_view name = "Pair";
  static auto fields() { return std::tuple(json::field("a", &Pair::a), json::field("b", &Pair::b)); }
};

template <>
struct json::Record<Holder> {
  static constexpr std::string_view name = "Holder";
  static auto fields() { return std::tuple(json::defaulted("list", &Holder::list), json::defaulted("map", &Holder::map)); }
};

namespace {

template <class T>
json::Result<T> read_as(std::string_view text) {
  auto doc = parse_json_value(text);
  if (!doc) return std::unexpected(doc.error());
  return json::read_value<T>(*doc);
}

TEST(JsonValue, RepeatedKeysKeepTheLastValueAtEveryDepth) {
  auto r = read_as<Holder>(R"({"list":[{"a":"no","b":2,"a":1}],"map":{"k":1,"j":5,"k":2},"list":[{"a":7,"b":8,"b":9}]})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->list, (std::vector<Pair>{{7, 9}}));
  EXPECT_EQ(r->map, (std::map<std::string, std::uint32_t>{{"j", 5}, {"k", 2}}));
}

TEST(JsonValue, FirstPlaceDecidesTheOrderOfErrors) {
  // "a" stands first with its last value, the bad text: its error comes before b's.
  auto r = read_as<Pair>(R"({"a":1,"b":"bee","a":"ay"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid type: string \"ay\", expected u32 at line 1 column 25");
}

TEST(JsonValue, MemberLookupGivesTheLastValue) {
  auto doc = parse_json_value(R"({"success":false,"error":"x","success":true,"data":{"a":1,"b":2}})");
  ASSERT_TRUE(doc) << doc.error();
  auto success = member_of(*doc, "success");
  ASSERT_TRUE(success);
  EXPECT_TRUE(success->take_bool());
  auto data = member_of(*doc, "data");
  ASSERT_TRUE(data);
  EXPECT_EQ(json::read_value<Pair>(*data), (Pair{1, 2}));
  EXPECT_FALSE(member_of(*doc, "missing"));
  auto list = parse_json_value("[1]");
  ASSERT_TRUE(list);
  EXPECT_FALSE(member_of(*list, "a"));
  EXPECT_FALSE(parse_json_value("{\"a\":1} x"));
}

}  // namespace
}  // namespace kelvoran
