/*
 * Lower-cases, trims and scans UTF-8 text, using ICU for case mapping and character properties and
 * its U8_NEXT and U8_PREV macros to step one code point at a time. Trimming returns a view into
 * the caller's text, so the result lives only as long as that text.
 */
#include "util/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kelvoran {

std::string unicode_lower(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
  // Pure ASCII is lowered byte by byte, skipping the round trip through UTF-16.
  if (ascii) {
    std::string out(text);
    for (auto& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    // U8_NEXT yields a negative c for an ill-formed sequence, which ends the trim and stays in the
    // result.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    // U8_PREV never steps below `begin`, so the back scan cannot cross the front one.
    U8_PREV(s, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

bool is_unicode_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

std::string first_alphanumeric(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    const int32_t start = at;
    UChar32 c;
    U8_NEXT(s, at, length, c);
    // U8_NEXT has already moved `at` past the ill-formed bytes, so they are just skipped.
    if (c < 0) continue;
    const int8_t type = u_charType(c);
    if (u_isUAlphabetic(c) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER)
      return std::string(text.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
  }
  return {};
}

}  // namespace kelvoran
