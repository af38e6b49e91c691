// Text helpers of the news: HTML bodies to plain text, the date texts of posts
// and gateway items read as instants and shown as days, and the cover address
// inside a gateway item's HTML. Pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvoran {

// An RFC 3339 date-time as written: the calendar fields in the text's own
// offset, and that offset in seconds east of UTC.
struct DateTimeText {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int offset_seconds = 0;

  // Seconds since 1970-01-01 00:00:00 UTC (the fraction of a second dropped).
  int64_t unix_seconds() const;
};

// The whole text as an RFC 3339 date-time: date, "T", "t" or a space, time with
// an optional fraction, and "Z", "z" or ±hh:mm. Nothing else around it.
std::optional<DateTimeText> parse_rfc3339(std::string_view text);

// The sort key of a news date: the trimmed text as an RFC 3339 instant, else as
// a day "dd.mm.yyyy", else "yyyy-mm-dd" (that day's midnight UTC); none when
// the text is missing or fits none of them.
std::optional<int64_t> parse_news_timestamp(const std::optional<std::string>& text);

// The day a post shows: "dd.mm.yyyy" in the text's own offset when the text, as
// received, is an RFC 3339 date-time; otherwise empty.
std::string news_display_date(const std::optional<std::string>& text);

// The plain text of an HTML body: line-break tags become line breaks, other
// tags vanish, six character references are decoded once, lines are trimmed
// and runs of blank lines become one.
std::string html_to_text(std::string_view html);

// The address in the first `src="..."` at or after the first "<img" of an HTML
// body, exactly as written; none without one.
std::optional<std::string> first_image_source(std::string_view html);

}  // namespace kelvoran
