// The memory a read takes is bounded by the input and the records it yields,
// not by the number of values in the text.
#include "envelope_record.hpp"
#include "support/counting_heap.hpp"
#include "util/json_read.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran {
namespace {

using test::Envelope;

struct Small {
  std::vector<std::uint8_t> bytes;
};

}  // namespace

template <>
struct json::Record<Small> {
  static constexpr std::string_view name = "Small";
  static auto fields() { return std::tuple(json::defaulted("bytes", &Small::bytes)); }
};

namespace {

std::string zeros(std::size_t count) {
  std::string s = "[";
  for (std::size_t i = 0; i < count; ++i) s += i ? ",0" : "0";
  s += "]";
  return s;
}

TEST(JsonMemory, ValuesNotKeptWhileReading) {
  const std::string flat = zeros(1'000'000);  // 2 MB, a million values
  const std::size_t input = flat.size();

  // An answer that is a long array where a record is expected: refused without
  // holding the values (the earlier tree took 128 bytes and more per value).
  std::size_t used = test::peak_during([&] {
    auto r = json::read<Envelope>(flat);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid length 1000000, expected struct Envelope with 5 elements at line 1 column " +
                             std::to_string(input));
  });
  EXPECT_LT(used, 64 * 1024) << "bytes held for a " << input << "-byte refused document";

  // Skipped unknown members cost nothing either.
  const std::string skipped = R"({"unknown":)" + flat + R"(,"data":null,"status":true,"statusCode":0,"message":null})";
  used = test::peak_during([&] { ASSERT_TRUE(json::read<Envelope>(skipped)); });
  EXPECT_LT(used, 64 * 1024);

  // A list that is kept costs its records: one byte per value here, allocated once.
  const std::string kept = R"({"bytes":)" + flat + "}";
  used = test::peak_during([&] {
    auto r = json::read<Small>(kept);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bytes.size(), 1'000'000u);
  });
  EXPECT_LT(used, input + 64 * 1024);
}

// The error of reading T within a budget of `limit` items (empty when it reads).
template <class T>
std::string error_within(std::string_view text, std::size_t limit) {
  json::ItemBudget items{limit};
  auto r = json::read_bytes<T>(text, &items);
  EXPECT_EQ(items.exceeded(), !r);
  return r ? std::string() : r.error();
}

TEST(JsonMemory, ItemBudgetCountsListsBeforeTheyAreAllocated) {
  using Lists = std::vector<std::vector<std::uint8_t>>;
  using Map = std::map<std::string, std::vector<std::uint8_t>>;
  // Items of every list and map of the document count together.
  struct Case {
    std::string_view text;
    std::size_t limit;
    bool reads;
  } cases[] = {
      {"[[1,2],[3]]", 5, true}, {"[[1,2],[3]]", 4, false}, {"[]", 0, true},
      {R"({"a":[1],"b":[]})", 3, true}, {R"({"a":[1],"b":[]})", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string error =
        c.text[0] == '{' ? error_within<Map>(c.text, c.limit) : error_within<Lists>(c.text, c.limit);
    const std::string expected = c.reads ? "" : "слишком много записей (больше " + std::to_string(c.limit) + ")";
    EXPECT_EQ(error, expected);
  }

  // A long list over the budget is refused before its records are allocated.
  const std::string kept = R"({"bytes":)" + zeros(1'000'000) + "}";
  const std::size_t used = test::peak_during([&] {
    json::ItemBudget items{1000};
    EXPECT_FALSE(json::read_bytes<Small>(kept, &items));
  });
  EXPECT_LT(used, 64 * 1024);
}

struct Tokens {
  std::string text;
  double number = 0;
};

}  // namespace

template <>
struct json::Record<Tokens> {
  static constexpr std::string_view name = "Tokens";
  static auto fields() {
    return std::tuple(json::defaulted("text", &Tokens::text), json::defaulted("number", &Tokens::number));
  }
};

namespace {

TEST(JsonMemory, TokenLimitsRefuseLongTokensBeforeTheLexerCopiesThem) {
  // Strings up to 16 bytes as written, numbers up to 8 characters.
  const auto error_of = [](std::string_view text) {
    json::ItemBudget budget{.max_string_bytes = 16, .max_number_chars = 8};
    auto r = json::read_bytes<Tokens>(text, &budget);
    EXPECT_EQ(budget.exceeded(), !r);
    return r ? std::string() : r.error();
  };
  const std::string long_string = "слишком длинная строка (больше 16 байт)";
  const std::string long_number = "слишком длинное число (больше 8 знаков)";
  struct Case {
    std::string_view text;
    std::string error;
  } cases[] = {
      {R"({"text":"1234567890123456","number":-1.23e+5})", ""},  // both at their limits
      {R"({"text":"\"123456789012"})", ""},  // an escaped quote does not end the string
      {R"({"text":"12345678901234567"})", long_string + " at line 1 column 9"},
      {R"({"12345678901234567":0})", long_string + " at line 1 column 2"},
      {R"({"text":"12345678901234567)", long_string + " at line 1 column 9"},  // never closed
      {R"({"number":123456789})", long_number + " at line 1 column 11"},
      {"{\n\"number\":-12345678}", long_number + " at line 2 column 10"},
      {R"({"number":1e400000000})", long_number + " at line 1 column 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_of(c.text), c.error);
  }

  // The answers' own limit: a number of MAX_NUMBER_CHARS reads, one more character is refused.
  for (const std::size_t length : {json::MAX_NUMBER_CHARS, json::MAX_NUMBER_CHARS + 1}) {
    json::ItemBudget budget{.max_number_chars = json::MAX_NUMBER_CHARS};
    const std::string text = R"({"number":1)" + std::string(length - 1, '0') + "}";
    EXPECT_EQ(json::read_bytes<Tokens>(text, &budget).has_value(), length == json::MAX_NUMBER_CHARS) << length;
  }

  // Local files are read without a budget: their numbers have no limit.
  EXPECT_TRUE(json::read<Tokens>(R"({"number":12345678901234567890123})"));

  // A number of megabytes costs nothing to refuse: the lexer never sees it.
  const std::string huge = R"({"number":)" + std::string(4 << 20, '7') + "}";
  const std::size_t used = test::peak_during([&] {
    json::ItemBudget budget{.max_number_chars = json::MAX_NUMBER_CHARS};
    EXPECT_FALSE(json::read_bytes<Tokens>(huge, &budget));
  });
  EXPECT_LT(used, 64 * 1024);
}

}  // namespace
}  // namespace kelvoran
