/*
 * Checks and repairs UTF-8 and moves paths between the system's native encoding and UTF-8.
 * sequence_length is the one validator: find_ill_formed_utf8 and is_valid_utf8 report where it
 * fails, and utf8_lossy replaces each ill-formed subpart it reports. Paths leave through
 * utf8_lossy or a UTF-16 decoder that replaces lone surrogates, and come in repaired first,
 * because utf8_to_utf16 assumes well-formed input.
 */
#include "util/utf8_lossy.hpp"

#include <cstdint>
#include <type_traits>

namespace kelvoran {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the
// length of the maximal ill-formed subpart to replace.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = at(i);
  // A continuation byte as lead, or a lead outside the ranges below, is replaced one byte at a
  // time.
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // E0 needs a second byte of at least A0 to refuse overlong forms; ED caps it at 9F to refuse
    // encoded surrogates.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    // F0 likewise refuses overlong forms, and F4 caps the second byte at 8F so nothing passes
    // U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      // A sequence cut off by the end is replaced whole: E2 82 as the last bytes gives bad = 2.
      bad = k;
      return 0;
    }
    const std::uint8_t b = at(i + k);
    const std::uint8_t l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
    if (b < l || b > h) {
      // The subpart stops before the unfit byte, which is read again as a new start: E2 41 gives
      // bad = 1, then 41 as ASCII.
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

std::u16string utf8_to_utf16(std::string_view s) {
  // `s` is well-formed here.
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    std::uint32_t cp;
    std::size_t n;
    if (b0 < 0x80) cp = b0, n = 1;
    else if (b0 < 0xE0) cp = b0 & 0x1F, n = 2;
    else if (b0 < 0xF0) cp = b0 & 0x0F, n = 3;
    else cp = b0 & 0x07, n = 4;
    // Each continuation adds its low six bits: D0 9F gives (0x10 << 6) | 0x1F = 0x41F.
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
    i += n;
    // U+1F600 minus 0x10000 is 0xF600, which splits into D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

template <class Char>
std::string utf16_to_utf8_lossy(std::basic_string_view<Char> s) {
  std::string out;
  out.reserve(s.size());
  auto put = [&](std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const std::uint32_t u = static_cast<std::uint16_t>(s[i]);
    // A high surrogate pairs only with a low one right after it.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size()) {
      const std::uint32_t v = static_cast<std::uint16_t>(s[i + 1]);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        put(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    // Unpaired surrogates of either kind become U+FFFD, so the output is valid UTF-8.
    put(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t length = 0;
  return find_ill_formed_utf8(bytes, 0, length) == std::string_view::npos;
}

std::size_t find_ill_formed_utf8(std::string_view bytes, std::size_t from, std::size_t& length) {
  for (std::size_t i = from; i < bytes.size();) {
    const std::size_t n = sequence_length(bytes, i, length);
    // `length` is then the size of the ill-formed subpart at the returned index.
    if (n == 0) return i;
    i += n;
  }
  return std::string_view::npos;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0, bad = 0; i < bytes.size();) {
    const std::size_t n = sequence_length(bytes, i, bad);
    if (n == 0) {
      out += REPLACEMENT;
      // Skipping `bad` bytes gives one replacement per maximal subpart: F0 9F 41 becomes one
      // replacement, then A.
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

namespace {

// Templates so that only the branch of this system's path encoding is compiled.
template <class Native>
std::string native_to_utf8_lossy(const Native& native) {
  using Char = typename Native::value_type;
  if constexpr (std::is_same_v<Char, char>) {
    return utf8_lossy(native);
  } else {
    return utf16_to_utf8_lossy(std::basic_string_view<Char>(native));
  }
}

template <class Char>
std::basic_string<Char> utf8_to_native(const std::string& clean) {
  if constexpr (std::is_same_v<Char, char>) {
    return clean;
  } else {
    const std::u16string wide = utf8_to_utf16(clean);
    return std::basic_string<Char>(wide.begin(), wide.end());
  }
}

}  // namespace

std::string path_to_utf8_lossy(const std::filesystem::path& path) { return native_to_utf8_lossy(path.native()); }

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(utf8_to_native<std::filesystem::path::value_type>(utf8_lossy(text)));
}

}  // namespace kelvoran
