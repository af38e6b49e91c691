// The news text helpers: date keys, shown days, HTML to text, cover addresses.
#include "net/news_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvoran {
namespace {

constexpr int64_t MAY_1_2024 = 1714521600;  // 2024-05-01 00:00:00 UTC

// Reads a date-time with Z or ±HH:MM and a 'T' or space separator, with 't' and 'z' accepted in
// lower case and fractional seconds allowed. A bare YYYY-MM-DD or D.M.YYYY date reads as midnight
// UTC. Surrounding whitespace, including a no-break space, is trimmed. The result is seconds since
// the epoch, negative before 1970.
TEST(NewsTimestamp, ReadsEveryFormAndRefusesTheRest) {
  struct Case {
    std::optional<std::string> text;
    std::optional<int64_t> seconds;
  };
  // Worked cases: 12:30+03:00 is 09:30 UTC; 12:30:00.987654-01:30 is 14:00 UTC with the fraction
  // dropped; 23:30-03:00 on 30 April is 02:30 UTC on 1 May. Rejected: no offset, no seconds, a dot
  // with no digits, hour 24, 30 February, a one-digit offset hour, trailing text, a dotted date
  // with a time, day 32, 29 February 2023, a word, an empty string, non-text bytes and an absent
  // value.
  const Case cases[] = {
      {"2024-05-01T12:30:00+03:00", MAY_1_2024 + 9 * 3600 + 30 * 60},
      {"2024-05-01 12:30:00Z", MAY_1_2024 + 12 * 3600 + 30 * 60},
      {"2024-05-01t12:30:00z", MAY_1_2024 + 12 * 3600 + 30 * 60},
      {"2024-05-01T12:30:00.987654-01:30", MAY_1_2024 + 14 * 3600},
      {"2024-04-30T23:30:00-03:00", MAY_1_2024 + 2 * 3600 + 30 * 60},
      {"01.05.2024", MAY_1_2024},
      {"1.5.2024", MAY_1_2024},
      {"2024-05-01", MAY_1_2024},
      {" \t2024-05-01\u00a0 ", MAY_1_2024},
      {"  01.05.2024\n", MAY_1_2024},
      {"1969-12-31T23:59:59Z", -1},
      {"2024-05-01T12:30:00", std::nullopt},
      {"2024-05-01T12:30Z", std::nullopt},
      {"2024-05-01T12:30:00.Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-02-30T10:00:00Z", std::nullopt},
      {"2024-05-01T10:00:00+3:00", std::nullopt},
      {"2024-05-01x", std::nullopt},
      {"01.05.2024 10:00", std::nullopt},
      {"32.01.2024", std::nullopt},
      {"2023-02-29", std::nullopt},
      {"вчера", std::nullopt},
      {"", std::nullopt},
      {"\xff\xfe", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // value_or gives the absent case a readable label in the failure trace.
    SCOPED_TRACE(c.text.value_or("<none>"));
    EXPECT_EQ(parse_news_timestamp(c.text), c.seconds);
  }
}

TEST(NewsTimestamp, ShownDayIsTheDayWrittenInTheTextsOwnOffset) {
  // The shown day is taken in the text's own offset, so both 23:30 texts show 1 May, although one
  // of them is 2 May in UTC.
  EXPECT_EQ(news_display_date("2024-05-01T23:30:00+03:00"), "01.05.2024");
  EXPECT_EQ(news_display_date("2024-05-01T23:30:00-03:00"), "01.05.2024");
  EXPECT_EQ(news_display_date("2024-12-09 00:00:00Z"), "09.12.2024");
  // Only a date-time as received shows a day.
  EXPECT_EQ(news_display_date("2024-05-01"), "");
  // Unlike the parser, this does no trimming, so the leading space gives no day.
  EXPECT_EQ(news_display_date(" 2024-05-01T10:00:00Z"), "");
  EXPECT_EQ(news_display_date(std::nullopt), "");
}

// Each case pairs HTML with its expected text. Closing p and h2 give a blank line; li and div give
// one newline. CRLF and a lone CR become LF, and the ends are trimmed. lt, gt, amp, quot, #39 and
// nbsp are decoded once, so &amp;lt; becomes &lt;, while other entities such as &copy; stay as
// they are. Tags are removed but script contents stay. An unclosed tag drops the rest of the
// input, and the trailing space before it is trimmed.
TEST(HtmlToText, FollowsTheTagAndLineRules) {
  struct Case {
    std::string html;
    std::string text;
  };
  const Case cases[] = {
      {"<p>Первый</p><p>Второй</p>", "Первый\n\nВторой"},
      {"a<BR>b", "ab"},
      {"<h1>Заголовок</h1>Текст", "ЗаголовокТекст"},
      {"<h2>Заголовок</h2>Текст", "Заголовок\n\nТекст"},
      {"&lt;b&gt;", "<b>"},
      {"&amp;lt;", "&lt;"},
      {"a > b", "a  b"},
      {"один<br><br><br><br>два", "один\n\nдва"},
      {"\n\n  <br/> текст <br />\n\n", "текст"},
      {"x<br>&nbsp;&nbsp;<br>y", "x\n\ny"},
      {"<ul><li>1</li><li>2</li></ul>", "1\n2"},
      {"<div>a</div><div>b</div>", "a\nb"},
      {"строка\r\nвторая\rтретья", "строка\nвторая\nтретья"},
      {"&quot;q&quot; &#39;s&#39; &copy;", "\"q\" 's' &copy;"},
      {"<script>alert(1)</script>после", "alert(1)после"},
      {"до <a href=\"x\" текст без конца", "до"},
      {"&amp", "&amp"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(html_to_text(c.html), c.text);
  }
}

TEST(HtmlToText, CopesWithLargeAndBrokenInput) {
  std::string html;
  // 20000 copies of a paragraph with an entity, a bold tag, CRLF and a br must convert in full;
  // only the start of the result is checked.
  for (int i = 0; i < 20000; ++i) html += "<p>абзац &amp; <b>жирный</b></p>\r\n<br>";
  const std::string text = html_to_text(html);
  EXPECT_TRUE(text.starts_with("абзац & жирный\n\nабзац"));
  // 100000 '<' chars form one unclosed tag, so nothing is left. Stray '>' chars are dropped, as in
  // "a > b", so 1000 of them also give an empty string.
  EXPECT_EQ(html_to_text(std::string(100000, '<')), "");
  EXPECT_EQ(html_to_text(std::string(1000, '>')), "");
}

// The "<img" match is case-sensitive. The first src=" after it is taken even when it sits in a
// later tag, and a src before the tag is ignored. The value comes back raw, with no trimming or
// entity decoding, and a quote that never closes gives none.
TEST(FirstImageSource, TakesTheFirstDoubleQuotedSrcAfterAnImgTag) {
  struct Case {
    std::string html;
    std::optional<std::string> src;
  };
  const Case cases[] = {
      {"<p>Текст</p><img class=\"cover\" src=\"https://x.test/a.png\">", "https://x.test/a.png"},
      {"<img src='https://x.test/a.png'>", std::nullopt},
      {"<IMG src=\"https://x.test/a.png\">", std::nullopt},
      {"<img alt=\"a\"><p src=\"later.png\"></p>", "later.png"},
      {"src=\"before.png\"<img>", std::nullopt},
      {"<img src=\" spaced &amp; \">", " spaced &amp; "},
      {"<img src=\"unterminated", std::nullopt},
      {"no image", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(first_image_source(c.html), c.src);
  }
}

}  // namespace
}  // namespace kelvoran
