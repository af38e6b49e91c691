/*
 * Reads JSON in two stages. check_document validates the whole text: it refuses a byte order mark
 * and, with a budget, too long strings and numbers, then runs nlohmann's SAX parser through a
 * Checker that keeps only a stack of open containers, enforces a depth limit and records where the
 * root value ends so trailing text can be refused. Cursor then walks the text without building a
 * tree: each Cursor marks one value's start, kind and lazily found end, and the cursors of one
 * walk share a position slot that skip and step advance. Error texts get a line and column
 * computed from byte offsets.
 */
#include "util/json_read.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <iterator>
#include <unordered_map>

#include "util/message_text.hpp"
#include "util/utf8_lossy.hpp"

namespace kelvoran::json {

namespace {

// The 129th nested array or object is refused in open with "recursion limit exceeded".
constexpr std::size_t MAX_DEPTH = 128;
constexpr std::string_view TOO_MANY_ITEMS = "слишком много записей (больше {})";
constexpr std::string_view NUMBER_TOO_LONG = "слишком длинное число (больше {} знаков)";
constexpr std::string_view STRING_TOO_LONG = "слишком длинная строка (больше {} байт)";

// Iterator over the text that tells the parser's progress through a shared slot,
// so that every SAX event knows the byte offset the lexer has reached.
class TrackingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator() = default;
  // The end iterator is made with a null slot, so only the running iterator reports its position.
  TrackingIterator(const char* p, const char** slot) : p_(p), slot_(slot) {}
  reference operator*() const { return *p_; }
  TrackingIterator& operator++() {
    ++p_;
    if (slot_) *slot_ = p_;
    return *this;
  }
  TrackingIterator operator++(int) {
    auto old = *this;
    ++*this;
    return old;
  }
  // Only the position is compared, so the end iterator matches whatever slot the running one
  // carries.
  bool operator==(const TrackingIterator& o) const { return p_ == o.p_; }

 private:
  const char* p_ = nullptr;
  const char** slot_ = nullptr;
};

// Follows the parser's events without keeping any value: only the open
// containers (for the depth limit and the wording of errors) and where the
// document's value ends.
class Checker {
 public:
  using json = nlohmann::json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  // reached must point at the slot the TrackingIterator updates; offsets are measured from text's
  // start.
  Checker(std::string_view text, const char** reached) : text_(text), reached_(reached) {}

  bool null() { return scalar(offset()); }
  bool boolean(bool) { return scalar(offset()); }
  bool number_integer(number_integer_t) { return number(); }
  bool number_unsigned(number_unsigned_t) { return number(); }
  bool number_float(number_float_t, const string_t&) { return number(); }
  bool string(string_t&) { return scalar(offset()); }
  // Plain JSON has no binary values; returning false would stop the parse.
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return open(Kind::Object); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Kind::Array); }
  bool end_array() { return close(); }
  // Keys are neither values nor containers, so they touch neither the stack nor the root's end.
  bool key(string_t&) { return true; }

  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
    // Only the first error is kept; returning false stops the parse.
    if (!error_.empty()) return false;
    // The lexer counts characters read, so the offending byte ends at `position`.
    std::size_t at = std::min(position, text_.size());
    // The library's text quotes the whole token: only its cut start is copied.
    const std::string_view what = ex.what();
    std::string message;
    // Running out of text is worded from what is open: nothing and no root yet gives "EOF while
    // parsing a value", e.g. for all-space text, and "[1," gives "EOF while parsing a list".
    if (last_token.find("<end of input>") != std::string::npos || at >= text_.size()) {
      message = stack_.empty() && !root_done_ ? "EOF while parsing a value"
                : stack_.empty()              ? "EOF while parsing"
                : stack_.back() == Kind::Array ? "EOF while parsing a list"
                                               : "EOF while parsing an object";
      at = text_.size();
    } else {
      // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - ..."
      const auto colon = what.find(": ");
      // The prefix up to the first ": " is dropped, leaving the library's description after
      // "syntax error: ".
      message = "syntax error: " + cut_for_message(colon == std::string_view::npos ? what : what.substr(colon + 2));
    }
    error_ = message;
    error_at_ = at;
    return false;
  }

  const std::string& error() const { return error_; }
  std::size_t error_at() const { return error_at_; }
  std::size_t root_end() const { return root_end_; }

 private:
  // Bytes the lexer has consumed so far; after a number this already includes one byte past it.
  std::size_t offset() const { return static_cast<std::size_t>(*reached_ - text_.data()); }

  // A number is only known to end when the lexer has read the byte after it.
  bool number() {
    std::size_t end = offset();
    // In "[12]" the lexer has read "]" when the number is reported, offset 4, so the end steps
    // back to 3; in a lone "12" it stays 2.
    if (end > 0 && (text_[end - 1] < '0' || text_[end - 1] > '9')) --end;
    return scalar(end);
  }
  bool scalar(std::size_t end) {
    // Only a scalar at the top level is the root; scalars inside containers change nothing.
    if (stack_.empty()) {
      root_done_ = true;
      root_end_ = end;
    }
    return true;
  }
  bool open(Kind kind) {
    if (stack_.size() >= MAX_DEPTH) {
      error_ = "recursion limit exceeded";
      error_at_ = offset();
      return false;
    }
    // A new container reopens the root, so root_end_ is set again when it closes.
    root_done_ = false;
    stack_.push_back(kind);
    return true;
  }
  bool close() {
    stack_.pop_back();
    if (stack_.empty()) {
      root_done_ = true;
      // After "]" or "}" has been read the offset is exact, as nothing past it is needed.
      root_end_ = offset();
    }
    return true;
  }

  std::string_view text_;
  const char** reached_;
  // Kinds of the containers open at the current point, outermost first.
  std::vector<Kind> stack_;
  bool root_done_ = false;
  // Offset just past the root value; sax_parse runs non-strict, so the text after it is checked by
  // check_document.
  std::size_t root_end_ = 0;
  std::string error_;
  std::size_t error_at_ = 0;
};

bool is_json_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// line_column's column is offset minus the line's start, so callers pass one past the byte they
// mean to get a 1-based column: offset 1 names the first byte.
std::string format_at(std::string_view text, std::string_view message, std::size_t offset) {
  auto [line, column] = line_column(text, offset);
  std::string out(message);
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return out;
}

// A value quoted in an error text, cut to a readable length.
std::string quote_text(std::string_view value) {
  // Cut first, then escaped, so the escapes added below do not shorten the kept text.
  const std::string s = cut_for_message(value);
  std::string out = "\"";
  for (char ch : s) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(ch) < 0x20) {
          static constexpr char hex[] = "0123456789abcdef";
          out += "\\u{";
          if (static_cast<unsigned char>(ch) >= 0x10) out += hex[static_cast<unsigned char>(ch) >> 4];
          out += hex[static_cast<unsigned char>(ch) & 0xf];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// ---- scanning a checked document

std::size_t skip_space(std::string_view t, std::size_t i) {
  while (i < t.size() && is_json_space(t[i])) ++i;
  return i;
}

// `i` at an opening quote; the offset just after the closing quote.
std::size_t string_end(std::string_view t, std::size_t i) {
  // A backslash skips the escaped byte too, so \" does not end the string; an unterminated string
  // ends at the text's end.
  ++i;
  while (i < t.size()) {
    const char ch = t[i];
    if (ch == '"') return i + 1;
    i += ch == '\\' ? 2 : 1;
  }
  return t.size();
}

bool is_number_char(char ch) {
  return (ch >= '0' && ch <= '9') || ch == '-' || ch == '+' || ch == '.' || ch == 'e' || ch == 'E';
}

int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// A missing or non-hex digit counts as 0 rather than failing.
unsigned read_hex4(std::string_view t, std::size_t i) {
  unsigned v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int d = i + k < t.size() ? hex_digit(t[i + k]) : -1;
    v = v * 16 + static_cast<unsigned>(d < 0 ? 0 : d);
  }
  return v;
}

// UTF-8 by code point size: e.g. U+00E9 is below 0x800 and gives the two bytes C3 A9.
void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The text of the string token [start, end) with its escapes resolved.
std::string decode_string(std::string_view t, std::size_t start, std::size_t end) {
  std::string out;
  std::size_t i = start + 1;
  // stop is the closing quote's offset; a token shorter than two bytes gives an empty run.
  const std::size_t stop = end > start + 1 ? end - 1 : start + 1;
  out.reserve(stop - i);
  while (i < stop) {
    // The search is kept within the token by cutting the view at stop.
    const std::size_t plain = t.substr(0, stop).find('\\', i);
    const std::size_t run_end = plain == std::string_view::npos ? stop : plain;
    out.append(t.substr(i, run_end - i));
    i = run_end;
    if (i >= stop) break;
    // A backslash in the last byte of the text reads as an escaped backslash.
    const char e = i + 1 < t.size() ? t[i + 1] : '\\';
    i += 2;
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned cp = read_hex4(t, i);
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 <= stop && t[i] == '\\' && t[i + 1] == 'u') {
          const unsigned low = read_hex4(t, i + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        append_utf8(out, cp);
        break;
      }
      default: out += e; break;  // '"', '\\', '/'
    }
  }
  return out;
}

// count is the elements of an array or the members of an object; end is filled even when no
// bracket closes it.
struct ContainerScan {
  std::size_t count = 0;
  std::size_t end = 0;  // just after the closing bracket
};

// `i` at an opening bracket: its elements or members and where it ends.
ContainerScan scan_container(std::string_view t, std::size_t i) {
  ContainerScan out;
  std::size_t depth = 0;
  bool empty = true;
  while (i < t.size()) {
    const char ch = t[i];
    if (ch == '"') {
      if (depth == 1) empty = false;
      i = string_end(t, i);
      continue;
    }
    if (ch == '[' || ch == '{') {
      if (depth == 1) empty = false;
      ++depth;
    } else if (ch == ']' || ch == '}') {
      if (--depth == 0) {
        out.end = i + 1;
        // The count is commas at depth 1 plus one unless empty: "[1,[2,3]]" counts 2, "[ ]" counts
        // 0.
        if (!empty) ++out.count;
        return out;
      }
    } else if (ch == ',') {
      // Commas inside nested containers are not counted, and those inside strings are never seen
      // because strings are jumped over above.
      if (depth == 1) ++out.count;
    } else if (!is_json_space(ch) && depth == 1) {
      empty = false;
    }
    ++i;
  }
  // An unclosed container ends at the text's end.
  out.end = t.size();
  return out;
}

// What was found, in the wording of the error texts.
std::string unexpected_text(Kind kind, bool boolean, std::int64_t s, std::uint64_t u, std::string_view raw,
                            std::string_view string) {
  // Maps a kind to the phrase used after "invalid type:" or "invalid value:"; floats keep their
  // raw text and strings are quoted.
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Signed: return "integer `" + std::to_string(s) + "`";
    case Kind::Unsigned: return "integer `" + std::to_string(u) + "`";
    case Kind::Float: return "floating point `" + cut_for_message(raw) + "`";
    case Kind::String: return "string " + quote_text(string);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

// The first string or number longer than the budget allows, refused at its
// first character; one pass that copies nothing.
Result<void> check_token_lengths(std::string_view t, ItemBudget& budget) {
  constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
  // With neither limit set the scan is skipped.
  if (budget.max_string_bytes == NONE && budget.max_number_chars == NONE) return {};
  std::size_t i = 0;
  while (i < t.size()) {
    const char ch = t[i];
    if (ch == '"') {
      std::size_t j = i + 1;
      while (j < t.size() && t[j] != '"') j += t[j] == '\\' ? 2 : 1;
      j = std::min(j, t.size());
      // Length is raw bytes between the quotes, escapes counted as written: "a\n" is 3.
      if (j - (i + 1) > budget.max_string_bytes) {
        budget.token_too_long = true;
        return std::unexpected(
            format_at(t, fmt::format(fmt::runtime(STRING_TOO_LONG), budget.max_string_bytes), i + 1));
      }
      // i lands after the closing quote, so digits inside keys and strings are never taken for
      // numbers.
      i = j + 1;
    } else if (ch == '-' || (ch >= '0' && ch <= '9')) {
      std::size_t j = i + 1;
      while (j < t.size() && is_number_char(t[j])) ++j;
      if (j - i > budget.max_number_chars) {
        budget.token_too_long = true;
        return std::unexpected(
            format_at(t, fmt::format(fmt::runtime(NUMBER_TOO_LONG), budget.max_number_chars), i + 1));
      }
      i = j;
    } else {
      ++i;
    }
  }
  return {};
}

}  // namespace

std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, offset - line_start};
}

Result<void> check_document(std::string_view t, ItemBudget* budget) {
  // The library would skip a byte order mark silently; a strict reader does not.
  if (t.size() >= 3 && t.substr(0, 3) == "\xEF\xBB\xBF") return std::unexpected(format_at(t, "expected value", 1));
  if (budget) {
    if (auto lengths = check_token_lengths(t, *budget); !lengths) return lengths;
  }

  const char* reached = t.data();
  Checker checker(t, &reached);
  TrackingIterator first(t.data(), &reached);
  TrackingIterator last(t.data() + t.size(), nullptr);
  bool ok = false;
  try {
    // Non-strict: parsing stops after the first complete value, and the loop below refuses
    // anything but whitespace after root_end.
    ok = nlohmann::json::sax_parse(first, last, &checker, nlohmann::json::input_format_t::json, false);
  } catch (const std::exception& e) {
    // An exception carries no tracked position, so it is placed at the text's end.
    return std::unexpected(format_at(t, "syntax error: " + cut_for_message(e.what()), t.size()));
  }
  if (!ok) {
    // A stop that the Checker did not word is reported generically at the end.
    if (checker.error().empty()) return std::unexpected(format_at(t, "syntax error", t.size()));
    return std::unexpected(format_at(t, checker.error(), checker.error_at()));
  }
  for (std::size_t i = checker.root_end(); i < t.size(); ++i) {
    // E.g. in "12x" the root ends at 2 and "x" is reported at column 3.
    if (!is_json_space(t[i])) return std::unexpected(format_at(t, "trailing characters", i + 1));
  }
  return {};
}

Result<void> check_document_bytes(std::string_view bytes, ItemBudget* budget) {
  // Lengths first, before the copy below: a "?" stands for each bad byte, so they stay the same.
  if (budget) {
    if (auto lengths = check_token_lengths(bytes, *budget); !lengths) return lengths;
  }
  std::size_t length = 0;
  // Each call gives the next bad sequence's offset, with its byte count in length; npos ends the
  // loop.
  std::size_t bad = find_ill_formed_utf8(bytes, 0, length);
  // Well-formed input is checked as it stands, without a copy.
  if (bad == std::string_view::npos) return check_document(bytes);
  // The lexer refuses such bytes anywhere; each becomes a "?", which is as
  // wrong as they are outside a string and harmless inside one, at the same offset.
  std::string lexed(bytes);
  while (bad != std::string_view::npos) {
    // length bytes become length question marks, so every later offset and error position matches
    // the original bytes.
    lexed.replace(bad, length, length, '?');
    // The search goes on in the original bytes after the replaced run.
    bad = find_ill_formed_utf8(bytes, bad + length, length);
  }
  auto checked = check_document(lexed);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return {};
}

// ---------------------------------------------------------------- Cursor

// Every key of one object with the start of its last value, and whether the
// walk has handed the key out already.
struct KeyIndex {
  // last is the start of the key's last value in the object; handed marks a key next_member has
  // already given out.
  struct Slot {
    std::size_t last = 0;
    bool handed = false;
  };
  std::unordered_map<std::string, Slot> slots;
};

// Shares the caller's position slot, so reading the value moves the caller's position.
Cursor Cursor::at_document(std::string_view text, std::size_t* position) { return peek(text, position, false); }

Cursor Cursor::at_document_bytes(std::string_view bytes, std::size_t* position, std::string* utf8_error,
                                 ItemBudget* items) {
  return peek(bytes, position, false, utf8_error, items);
}

Cursor Cursor::at_document_last_key_wins(std::string_view text, ItemBudget* items) {
  // Owns its position, starting at 0, and hands each repeated key out once with its last value.
  return detached(text, 0, true, nullptr, items);
}

Cursor Cursor::null_value() {
  static constexpr std::string_view NULL_TEXT = "null";
  // Reads as Kind::Null over its own four-byte text.
  return detached(NULL_TEXT, 0, false);
}

Cursor Cursor::detached(std::string_view text, std::size_t offset, bool last_key_wins, std::string* utf8_error,
                        ItemBudget* items) {
  auto slot = std::make_shared<std::size_t>(offset);
  Cursor c = peek(text, slot.get(), last_key_wins, utf8_error, items);
  // own_ keeps the heap slot that pos_ points to alive with the Cursor.
  c.own_ = std::move(slot);
  return c;
}

// The value starting at the shared position (after whitespace), scalars lexed.
Cursor Cursor::peek(std::string_view t, std::size_t* position, bool last_key_wins, std::string* utf8_error,
                    ItemBudget* items) {
  Cursor c;
  c.text_ = t;
  c.pos_ = position;
  c.last_key_wins_ = last_key_wins;
  c.utf8_error_ = utf8_error;
  c.items_ = items;
  // Whitespace before the value is consumed in the shared slot, so start_ and the position agree
  // and skip can tell whether this value is still next.
  std::size_t i = skip_space(t, *position);
  *position = i;
  c.start_ = i;
  const char ch = i < t.size() ? t[i] : '\0';
  switch (ch) {
    case '{':
    case '[':
      c.kind_ = ch == '{' ? Kind::Object : Kind::Array;
      // For containers at_ is the first byte inside and end_ stays unknown until scanned.
      c.at_ = i + 1;
      break;
    case '"':
      c.kind_ = Kind::String;
      c.at_ = c.end_ = string_end(t, i);
      break;
    case 't':
    case 'f':
      c.kind_ = Kind::Bool;
      c.boolean_ = ch == 't';
      // Only the first letter is looked at; the end is the literal's length, clamped to the text.
      c.at_ = c.end_ = std::min(t.size(), i + (ch == 't' ? 4 : 5));
      break;
    case 'n':
      c.kind_ = Kind::Null;
      c.at_ = c.end_ = std::min(t.size(), i + 4);
      break;
    default: {
      std::size_t e = i;
      bool integral = true;
      while (e < t.size() && is_number_char(t[e])) {
        if (t[e] == '.' || t[e] == 'e' || t[e] == 'E') integral = false;
        ++e;
      }
      c.at_ = c.end_ = e;
      const char* first = t.data() + i;
      const char* last = t.data() + e;
      // Integers that fit 64 bits stay integers; the rest are read as the library
      // reads them (a too-large integer becomes a floating point number).
      if (integral && e > i) {
        if (*first == '-') {
          std::int64_t v = 0;
          auto [p, ec] = std::from_chars(first, last, v);
          if (ec == std::errc() && p == last) {
            if (v < 0) {
              c.kind_ = Kind::Signed;
              c.signed_ = v;
            } else {
              // "-0" parses to 0, which is not negative, so it is kept as unsigned 0.
              c.kind_ = Kind::Unsigned;  // "-0"
              c.unsigned_ = 0;
            }
            break;
          }
        } else {
          std::uint64_t v = 0;
          auto [p, ec] = std::from_chars(first, last, v);
          if (ec == std::errc() && p == last) {
            c.kind_ = Kind::Unsigned;
            c.unsigned_ = v;
            break;
          }
        }
      }
      // Fractions, exponents and integers outside 64 bits end here, e.g. "18446744073709551616" is
      // read by strtod as 1.8446744073709552e19.
      c.kind_ = Kind::Float;
      const std::string token(first, last);
      c.float_ = std::strtod(token.c_str(), nullptr);
      break;
    }
  }
  return c;
}

bool Cursor::take_bool() const {
  // Reading a scalar moves the shared position past it, if it is still there.
  skip();
  return boolean_;
}
std::int64_t Cursor::take_signed() const {
  skip();
  return signed_;
}
std::uint64_t Cursor::take_unsigned() const {
  skip();
  return unsigned_;
}
double Cursor::take_float() const {
  skip();
  // Integers widen to double, so an integer is accepted where a float is read.
  if (kind_ == Kind::Signed) return static_cast<double>(signed_);
  if (kind_ == Kind::Unsigned) return static_cast<double>(unsigned_);
  return float_;
}
std::string Cursor::take_string() const {
  skip();
  // A string with ill-formed UTF-8 reads as empty, with the first such error kept in utf8_error_.
  if (!utf8_ok(start_, at_)) return {};
  return decode_string(text_, start_, at_);
}

bool Cursor::spend_items(std::size_t n) const {
  if (!items_) return true;
  // Written as n <= limit - used so n is never added before the check; e.g. limit 10 and used 8
  // let n = 2 pass and refuse 3.
  if (!items_->exceeded() && n <= items_->limit - items_->used) {
    items_->used += n;
    return true;
  }
  // A refusal leaves used one past the limit.
  items_->used = items_->limit + 1;
  return false;
}

std::string Cursor::too_many_items() const {
  return fmt::format(fmt::runtime(TOO_MANY_ITEMS), items_ ? items_->limit : 0);
}

void Cursor::skip() const {
  // Only a position still at this value's start is moved: a value already passed leaves it as is,
  // and a null pos_ is ignored.
  if (!pos_ || *pos_ != start_) return;
  *pos_ = end();
}

void Cursor::skip_kept() const {
  // The bytes of the whole value are checked before passing it, so an unread value still reports
  // ill-formed UTF-8.
  utf8_ok(start_, end());
  skip();
}

// Escapes need no check: the lexer accepts only those that stand for characters.
bool Cursor::utf8_ok(std::size_t from, std::size_t to) const {
  if (!utf8_error_) return true;
  std::size_t length = 0;
  // The view is cut at to so the search stays within the range.
  const std::size_t bad = find_ill_formed_utf8(text_.substr(0, to), from, length);
  if (bad == std::string_view::npos) return true;
  // Only the first error is recorded; later ones just return false.
  if (utf8_error_->empty()) *utf8_error_ = format_at(text_, "invalid unicode code point", bad + 1);
  return false;
}

std::size_t Cursor::end() const {
  // A container's end is found once by scanning and then cached in end_.
  if (end_ == NOT_KNOWN) end_ = scan_container(text_, start_).end;
  return end_;
}

std::size_t Cursor::count() const {
  const ContainerScan scan = scan_container(text_, start_);
  end_ = scan.end;
  // With last_key_wins_, repeated keys count once: {"a":1,"a":2} has 1 member, not 2.
  if (last_key_wins_ && kind_ == Kind::Object) return key_index().slots.size();
  return scan.count;
}

const KeyIndex& Cursor::key_index() const {
  if (keys_) return *keys_;
  // Built once per Cursor, with its own local position so the walk's shared position is untouched.
  keys_ = std::make_shared<KeyIndex>();
  std::size_t i = at_;
  for (;;) {
    i = skip_space(text_, i);
    if (i >= text_.size() || text_[i] != '"') break;
    const std::size_t key_end = string_end(text_, i);
    std::string key = utf8_ok(i, key_end) ? decode_string(text_, i, key_end) : std::string();
    i = skip_space(text_, key_end);
    if (i < text_.size() && text_[i] == ':') ++i;
    std::size_t value_pos = i;
    const Cursor value = peek(text_, &value_pos, false);
    // Later occurrences overwrite last, so each key ends with its final value's start.
    keys_->slots[std::move(key)].last = value.start_;
    i = skip_space(text_, value.end());
    if (i < text_.size() && text_[i] == ',') ++i;
  }
  return *keys_;
}

std::optional<Cursor> Cursor::find_member(std::string_view key) const {
  if (kind_ != Kind::Object) return std::nullopt;
  const auto& slots = key_index().slots;
  auto it = slots.find(std::string(key));
  if (it == slots.end()) return std::nullopt;
  // The value comes detached, with its own position, so reading it leaves any walk in place; a
  // repeated key yields its last value whatever last_key_wins_ says.
  return detached(text_, it->second.last, last_key_wins_, utf8_error_, items_);
}

// Moves to the next element of the container being walked; false (and the
// closing bracket consumed) at its end.
bool Cursor::step(char close) {
  if (!walking_) {
    walking_ = true;
    *pos_ = at_;
  } else if (pending_ != NOT_KNOWN && *pos_ == pending_) {
    // If the caller never read the element handed out last, the position is still at its start;
    // skipping it here keeps the walk on the next one.
    peek(text_, pos_, false).skip();  // the element handed out last was not read
  }
  pending_ = NOT_KNOWN;
  std::size_t i = skip_space(text_, *pos_);
  // At the closing bracket or the text's end the bracket is consumed and end_ becomes known.
  if (i >= text_.size() || text_[i] == close) {
    *pos_ = std::min(i + 1, text_.size());
    end_ = *pos_;
    return false;
  }
  // The comma before a following element is consumed here, not after the element.
  if (text_[i] == ',') i = skip_space(text_, i + 1);
  *pos_ = i;
  return true;
}

bool Cursor::next_item(Cursor& item) {
  if (!step(']')) return false;
  item = peek(text_, pos_, last_key_wins_, utf8_error_, items_);
  // Remembers where the handed element starts, so step can skip it if left unread.
  pending_ = item.start_;
  return true;
}

bool Cursor::next_member(std::string& key, std::size_t& key_at, Cursor& value) {
  for (;;) {
    if (resume_ != NOT_KNOWN) {
      *pos_ = resume_;
      resume_ = NOT_KNOWN;
    }
    if (!step('}')) return false;
    const std::size_t key_start = *pos_;
    // key_at is just past the key's closing quote, the offset that duplicate_field and key errors
    // point at.
    key_at = string_end(text_, key_start);
    key = utf8_ok(key_start, key_at) ? decode_string(text_, key_start, key_at) : std::string();
    std::size_t i = skip_space(text_, key_at);
    if (i < text_.size() && text_[i] == ':') ++i;
    *pos_ = i;
    value = peek(text_, pos_, last_key_wins_, utf8_error_, items_);
    // Without last_key_wins_ each occurrence is handed out in order, duplicates included, for the
    // caller to judge.
    if (!last_key_wins_) {
      pending_ = value.start_;
      return true;
    }
    key_index();
    KeyIndex::Slot& slot = keys_->slots[key];
    // E.g. in {"a":1,"b":2,"a":3} the walk hands out "a" with 3, then "b" with 2, and skips the
    // second "a".
    if (slot.handed) {  // a later place of a key already read
      value.skip();
      pending_ = NOT_KNOWN;
      continue;
    }
    slot.handed = true;
    // The first place is also the last one, so the value is read in place.
    if (slot.last == value.start_) {
      pending_ = value.start_;
      return true;
    }
    // The key is given again later: read at this place, with the last value.
    value.skip();
    // resume_ keeps the walk position just after the skipped first value, restored at the next
    // call.
    resume_ = *pos_;
    pending_ = NOT_KNOWN;
    value = detached(text_, slot.last, true, utf8_error_, items_);
    return true;
  }
}

// ---- error texts

std::string Cursor::found() const {
  // raw spans the value's token, used as written only for floats.
  const std::string_view raw = text_.substr(start_, at_ - start_);
  // Strings are decoded only when their UTF-8 is well-formed; otherwise the message quotes an
  // empty string.
  const std::string decoded = kind_ == Kind::String && utf8_ok(start_, at_) ? decode_string(text_, start_, at_) : std::string();
  return unexpected_text(kind_, boolean_, signed_, unsigned_, raw, decoded);
}

std::string Cursor::error_at(std::string_view message, std::size_t offset) const {
  return format_at(text_, message, offset);
}

std::string Cursor::invalid_type(std::string_view expected) const {
  // Type and value errors point at at_, just past a scalar or just inside a container's bracket.
  return error_at("invalid type: " + found() + ", expected " + std::string(expected), at_);
}

std::string Cursor::invalid_value(std::string_view expected) const {
  return error_at("invalid value: " + found() + ", expected " + std::string(expected), at_);
}

std::string Cursor::invalid_length(std::size_t length, std::string_view expected) const {
  // Length and missing-field errors point at the container's end, found by scanning if needed.
  return error_at("invalid length " + std::to_string(length) + ", expected " + std::string(expected), end());
}

std::string Cursor::missing_field(std::string_view key) const {
  return error_at("missing field `" + std::string(key) + "`", end());
}

std::string Cursor::duplicate_field(std::string_view key, std::size_t key_at) const {
  return error_at("duplicate field `" + std::string(key) + "`", key_at);
}

std::string Cursor::unknown_variant(std::string_view variant, std::string_view expected_list) const {
  return unknown_variant_at(variant, expected_list, at_);
}

std::string Cursor::unknown_variant_at(std::string_view variant, std::string_view expected_list,
                                       std::size_t key_at) const {
  return error_at("unknown variant `" + cut_for_message(variant) + "`, expected one of " + std::string(expected_list),
                  key_at);
}

std::string Cursor::custom(std::string_view message) const { return error_at(message, at_); }

namespace detail {

Result<bool> read_bool(Cursor c) {
  if (c.kind() != Kind::Bool) return std::unexpected(c.invalid_type("a boolean"));
  return c.take_bool();
}

Result<std::uint64_t> read_unsigned(Cursor c, std::uint64_t max, std::string_view name) {
  if (c.kind() == Kind::Unsigned) {
    const std::uint64_t v = c.take_unsigned();
    // A value above max is a wrong value, not a wrong type, e.g. 300 with max 255.
    if (v > max) return std::unexpected(c.invalid_value(name));
    return v;
  }
  // A negative integer is reported as a wrong value for an unsigned target, not a wrong type.
  if (c.kind() == Kind::Signed) return std::unexpected(c.invalid_value(name));
  return std::unexpected(c.invalid_type(name));
}

Result<std::int64_t> read_signed(Cursor c, std::int64_t min, std::int64_t max, std::string_view name) {
  if (c.kind() == Kind::Unsigned) {
    const std::uint64_t v = c.take_unsigned();
    // Compared as unsigned, which needs max >= 0; e.g. max 127 refuses 128.
    if (v > static_cast<std::uint64_t>(max)) return std::unexpected(c.invalid_value(name));
    return static_cast<std::int64_t>(v);
  }
  if (c.kind() == Kind::Signed) {
    const std::int64_t v = c.take_signed();
    if (v < min) return std::unexpected(c.invalid_value(name));
    return v;
  }
  return std::unexpected(c.invalid_type(name));
}

Result<double> read_double(Cursor c, std::string_view name) {
  switch (c.kind()) {
    case Kind::Float:
    case Kind::Signed:
    // Integers are accepted here too, through take_float's widening.
    case Kind::Unsigned: return c.take_float();
    default: return std::unexpected(c.invalid_type(name));
  }
}

Result<std::string> read_string(Cursor c) {
  if (c.kind() != Kind::String) return std::unexpected(c.invalid_type("a string"));
  return c.take_string();
}

namespace {

// A map key read as an integer: decimal digits with an optional leading minus,
// nothing else (no spaces, plus sign, fraction or leading zeros).
bool integer_key_text(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size()) return false;
  // A leading zero is allowed only as the whole number, so "007" and "-01" are refused while "0"
  // and "-0" pass.
  if (s[i] == '0' && i + 1 < s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

std::string key_error(Cursor c, std::string_view kind, const std::string& key, std::size_t key_at,
                      std::string_view name) {
  // E.g. "invalid value: string "300", expected <name> as a map key", placed at key_at.
  return c.error_at(std::string(kind) + ": string " + quote_text(key) + ", expected " + std::string(name) +
                        " as a map key",
                    key_at);
}

}  // namespace

Result<std::int64_t> read_signed_key(Cursor c, const std::string& key, std::size_t key_at, std::int64_t min,
                                     std::int64_t max, std::string_view name) {
  std::int64_t v = 0;
  // Text that is not an integer is a type error; an integer out of range, e.g. "300" with max 255,
  // is a value error.
  if (!integer_key_text(key)) return std::unexpected(key_error(c, "invalid type", key, key_at, name));
  // from_chars still fails on overflow, e.g. for a 30-digit key, which becomes a value error.
  auto [p, ec] = std::from_chars(key.data(), key.data() + key.size(), v);
  if (ec != std::errc() || p != key.data() + key.size() || v < min || v > max)
    return std::unexpected(key_error(c, "invalid value", key, key_at, name));
  return v;
}

Result<std::uint64_t> read_unsigned_key(Cursor c, const std::string& key, std::size_t key_at, std::uint64_t max,
                                        std::string_view name) {
  std::uint64_t v = 0;
  if (!integer_key_text(key)) return std::unexpected(key_error(c, "invalid type", key, key_at, name));
  // "-0" and every other negative key are value errors for an unsigned key.
  if (key[0] == '-') return std::unexpected(key_error(c, "invalid value", key, key_at, name));
  auto [p, ec] = std::from_chars(key.data(), key.data() + key.size(), v);
  if (ec != std::errc() || p != key.data() + key.size() || v > max)
    return std::unexpected(key_error(c, "invalid value", key, key_at, name));
  return v;
}

}  // namespace detail

}  // namespace kelvoran::json
