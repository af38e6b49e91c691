/*
 * Parses date texts and turns HTML into plain text with plain string scans. The date readers move
 * one position index through the text with `digits`, `short_number` and `take`, each of which
 * advances only on success, and every reader rejects text left over at the end. Calendar validity
 * and day counts come from `std::chrono::year_month_day`. `html_to_text` runs in passes whose
 * order matters: break tags become line breaks, the remaining tags are dropped, references are
 * decoded, line endings are unified, and then lines are trimmed and blank runs collapsed.
 */
#include "net/news_text.hpp"

#include "util/unicode.hpp"

#include <fmt/format.h>

#include <chrono>

namespace kelvoran {
namespace {

constexpr std::string_view NEWS_DAY_FORMAT = "{:02}.{:02}.{:04}";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` digits at `pos`.
std::optional<int> digits(std::string_view s, size_t& pos, size_t count) {
  // The bound check keeps reads inside the text; on any failure `pos` is left where it was.
  if (pos + count > s.size()) return std::nullopt;
  int v = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = s[pos + i];
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  pos += count;
  return v;
}

// Reads one or two digits at `pos` (a day or month written with or without its zero).
std::optional<int> short_number(std::string_view s, size_t& pos) {
  if (pos >= s.size() || !is_digit(s[pos])) return std::nullopt;
  int v = s[pos++] - '0';
  // Greedy: "123" reads 12 and leaves `pos` on the 3. Values up to 99 pass here; `valid_day`
  // rejects the impossible ones.
  if (pos < s.size() && is_digit(s[pos])) v = v * 10 + (s[pos++] - '0');
  return v;
}

bool take(std::string_view s, size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

bool valid_day(int year, int month, int day) {
  using namespace std::chrono;
  // `ok()` rejects month 13, day 0 and February 29 outside leap years: 2023-02-29 fails,
  // 2024-02-29 passes.
  return year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}}
      .ok();
}

int64_t days_since_epoch(int year, int month, int day) {
  using namespace std::chrono;
  sys_days d = year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
  // Days from 1970-01-01, negative before it: 1970-01-02 gives 1.
  return d.time_since_epoch().count();
}

// "dd.mm.yyyy" (day and month with one or two digits), the whole text.
std::optional<int64_t> dotted_day(std::string_view s) {
  size_t pos = 0;
  auto d = short_number(s, pos);
  if (!d || !take(s, pos, '.')) return std::nullopt;
  auto m = short_number(s, pos);
  if (!m || !take(s, pos, '.')) return std::nullopt;
  auto y = digits(s, pos, 4);
  if (!y || pos != s.size() || !valid_day(*y, *m, *d)) return std::nullopt;
  // Midnight UTC of that day: "5.3.2024" gives 19787 days, so 1709596800.
  return days_since_epoch(*y, *m, *d) * 86400;
}

// "yyyy-mm-dd" (month and day with one or two digits), the whole text.
std::optional<int64_t> iso_day(std::string_view s) {
  size_t pos = 0;
  auto y = digits(s, pos, 4);
  if (!y || !take(s, pos, '-')) return std::nullopt;
  auto m = short_number(s, pos);
  if (!m || !take(s, pos, '-')) return std::nullopt;
  auto d = short_number(s, pos);
  if (!d || pos != s.size() || !valid_day(*y, *m, *d)) return std::nullopt;
  return days_since_epoch(*y, *m, *d) * 86400;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // An empty pattern would match everywhere without advancing, so it is left as is. Matches are
  // taken left to right without overlap, and inserted text is never searched again.
  if (from.empty()) return;
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (true) {
    size_t hit = text.find(from, start);
    if (hit == std::string::npos) break;
    out.append(text, start, hit - start);
    out += to;
    start = hit + from.size();
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

}  // namespace

int64_t DateTimeText::unix_seconds() const {
  // The calendar fields are in the text's offset, so subtracting the offset gives UTC:
  // 2024-03-05T03:00:00+03:00 gives 1709596800 + 10800 - 10800 = 1709596800.
  return days_since_epoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset_seconds;
}

std::optional<DateTimeText> parse_rfc3339(std::string_view s) {
  DateTimeText t;
  size_t pos = 0;
  auto y = digits(s, pos, 4);
  if (!y || !take(s, pos, '-')) return std::nullopt;
  auto mo = digits(s, pos, 2);
  if (!mo || !take(s, pos, '-')) return std::nullopt;
  auto d = digits(s, pos, 2);
  // After the date at least one more character, the separator, must follow.
  if (!d || pos >= s.size()) return std::nullopt;
  if (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ') return std::nullopt;
  ++pos;
  auto h = digits(s, pos, 2);
  if (!h || !take(s, pos, ':')) return std::nullopt;
  auto mi = digits(s, pos, 2);
  if (!mi || !take(s, pos, ':')) return std::nullopt;
  auto se = digits(s, pos, 2);
  if (!se) return std::nullopt;
  // Fraction digits are consumed and discarded; a dot with no digits after it rejects the text.
  if (take(s, pos, '.')) {
    size_t first = pos;
    while (pos < s.size() && is_digit(s[pos])) ++pos;
    if (pos == first) return std::nullopt;
  }
  // A zone designator is required; a date-time without one fails.
  if (pos >= s.size()) return std::nullopt;
  int offset = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    auto oh = digits(s, pos, 2);
    if (!oh || !take(s, pos, ':')) return std::nullopt;
    auto om = digits(s, pos, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    offset = sign * (*oh * 3600 + *om * 60);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  // A leap second (60) is accepted as RFC 3339 allows it.
  if (!valid_day(*y, *mo, *d) || *h > 23 || *mi > 59 || *se > 60) return std::nullopt;
  t.year = *y;
  t.month = *mo;
  t.day = *d;
  t.hour = *h;
  t.minute = *mi;
  t.second = *se;
  t.offset_seconds = offset;
  return t;
}

std::optional<int64_t> parse_news_timestamp(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // Only the sort key is read from trimmed text; `news_display_date` reads it untrimmed, so a date
  // with surrounding spaces sorts but shows no day.
  const std::string_view s = trim_unicode_white_space(*text);
  if (auto t = parse_rfc3339(s)) return t->unix_seconds();
  if (auto d = dotted_day(s)) return d;
  return iso_day(s);
}

std::string news_display_date(const std::optional<std::string>& text) {
  if (!text) return {};
  auto t = parse_rfc3339(*text);
  if (!t) return {};
  // The day is the one in the text's own offset, not UTC: "2024-03-05T23:30:00-02:00" shows
  // 05.03.2024.
  return fmt::format(fmt::runtime(NEWS_DAY_FORMAT), t->day, t->month, t->year);
}

std::string html_to_text(std::string_view html) {
  std::string text(html);
  // Replaced before tags are stripped, which would otherwise erase them. Only these exact
  // lowercase spellings count; any other tag vanishes without a break.
  static constexpr std::pair<std::string_view, std::string_view> BREAKS[] = {
      {"<br>", "\n"},   {"<br/>", "\n"},  {"<br />", "\n"}, {"</p>", "\n\n"},
      {"</li>", "\n"},  {"</div>", "\n"}, {"</h2>", "\n\n"}, {"</h3>", "\n\n"},
  };
  for (const auto& [tag, breaks] : BREAKS) replace_all(text, tag, breaks);

  std::string stripped;
  stripped.reserve(text.size());
  bool inside_tag = false;
  // Everything from a '<' to the next '>' is dropped whatever it holds, and a '>' outside a tag is
  // dropped too.
  for (char c : text) {
    if (c == '<') {
      inside_tag = true;
    } else if (c == '>') {
      inside_tag = false;
    } else if (!inside_tag) {
      stripped += c;
    }
  }

  // "&amp;" last, so that every reference is decoded exactly once.
  static constexpr std::pair<std::string_view, std::string_view> REFERENCES[] = {
      {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", " "}, {"&amp;", "&"},
  };
  // Decoding runs after stripping, so "&lt;b&gt;" survives as the literal text "<b>".
  for (const auto& [reference, character] : REFERENCES) replace_all(stripped, reference, character);
  // CRLF goes first so that it does not become two breaks.
  replace_all(stripped, "\r\n", "\n");
  replace_all(stripped, "\r", "\n");

  std::string out;
  out.reserve(stripped.size());
  int blank_run = 0;
  size_t start = 0;
  // `<=` visits the empty segment after a final '\n'; the loop ends once `start` passes the end.
  while (start <= stripped.size()) {
    size_t end = stripped.find('\n', start);
    if (end == std::string::npos) end = stripped.size();
    const std::string_view line = trim_unicode_white_space(std::string_view(stripped).substr(start, end - start));
    if (!line.empty()) {
      out += line;
      out += '\n';
      blank_run = 0;
    } else if (++blank_run == 1) {
      out += '\n';
    }
    start = end + 1;
  }
  // Drops the newline after the last line and any blank line at the start.
  return std::string(trim_unicode_white_space(out));
}

std::optional<std::string> first_image_source(std::string_view html) {
  constexpr std::string_view IMG = "<img";
  constexpr std::string_view SRC = "src=\"";
  const size_t img = html.find(IMG);
  if (img == std::string_view::npos) return std::nullopt;
  // The search starts at the "<img" but is not limited to that tag.
  const size_t src = html.find(SRC, img);
  if (src == std::string_view::npos) return std::nullopt;
  const size_t value = src + SRC.size();
  const size_t close = html.find('"', value);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(html.substr(value, close - value));
}

}  // namespace kelvoran
