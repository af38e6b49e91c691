// Base64 of pack icons: the standard alphabet with "=" padding, nothing else.
#include "util/base64.hpp"

#include <gtest/gtest.h>

#include <string>

using kelvoran::decode_base64;

namespace {
// Turns the decoded bytes into a string so results compare directly with the expected text;
// nullopt when decoding refuses the input.
std::optional<std::string> text(std::string_view b64) {
  auto bytes = decode_base64(b64);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}
}  // namespace

// Every accepted input has a length that is a multiple of four, with "=" only at the very end.
// "Zg", "Zg=" and "Zg===" fail that rule, and "Zg==Zg==" has padding in the middle. The empty
// input decodes to empty bytes rather than failing.
TEST(Base64, StandardAlphabetWithPadding) {
  struct Case {
    std::string_view in;
    std::optional<std::string> out;
  } cases[] = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"Zm9vYmFy", std::string("foobar")},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      // Refused: the URL-safe alphabet, missing or misplaced padding, white space inside.
      {"-_-_", std::nullopt},
      {"Zg", std::nullopt},
      {"Zg=", std::nullopt},
      {"Zg===", std::nullopt},
      {"Z===", std::nullopt},
      {"====", std::nullopt},
      {"Zg==Zg==", std::nullopt},
      {"Zm9v\nYmFy", std::nullopt},
      {"Zm9v YmFy", std::nullopt},
      {" Zm9vYmE=", std::nullopt},
      {"Zm9v\tYmE", std::nullopt},
      {std::string_view("Zm9v\0Ymx", 8), std::nullopt},
  };
  // The input is streamed into the failure message so a broken case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(text(c.in), c.out) << c.in;
}
