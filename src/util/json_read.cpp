#include "util/json_read.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <iterator>

namespace kelvoran::json {

namespace {

constexpr std::size_t MAX_DEPTH = 128;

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
  bool operator==(const TrackingIterator& o) const { return p_ == o.p_; }

 private:
  const char* p_ = nullptr;
  const char** slot_ = nullptr;
};

class TreeBuilder {
 public:
  using json = nlohmann::json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  TreeBuilder(std::string_view text, const char** reached) : text_(text), reached_(reached) {}

  bool null() { return scalar(Node{}); }
  bool boolean(bool v) {
    Node n;
    n.kind = Node::Kind::Bool;
    n.boolean = v;
    return scalar(std::move(n));
  }
  bool number_integer(number_integer_t v) {
    Node n;
    if (v < 0) {
      n.kind = Node::Kind::Signed;
      n.signed_value = v;
    } else {
      n.kind = Node::Kind::Unsigned;
      n.unsigned_value = static_cast<std::uint64_t>(v);
    }
    return number(std::move(n));
  }
  bool number_unsigned(number_unsigned_t v) {
    Node n;
    n.kind = Node::Kind::Unsigned;
    n.unsigned_value = v;
    return number(std::move(n));
  }
  bool number_float(number_float_t v, const string_t& raw) {
    Node n;
    n.kind = Node::Kind::Float;
    n.float_value = v;
    n.text = raw;
    return number(std::move(n));
  }
  bool string(string_t& v) {
    Node n;
    n.kind = Node::Kind::String;
    n.text = std::move(v);
    return scalar(std::move(n));
  }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return open(Node::Kind::Object); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Node::Kind::Array); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    Node* parent = stack_.back();
    parent->members.push_back(Member{std::move(k), offset(), Node{}});
    return true;
  }

  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
    if (!error_.empty()) return false;
    // The lexer counts characters read, so the offending byte ends at `position`.
    std::size_t at = std::min(position, text_.size());
    std::string what = ex.what();
    std::string message;
    if (last_token.find("<end of input>") != std::string::npos || at >= text_.size()) {
      message = stack_.empty() && !root_done_ ? "EOF while parsing a value"
                : stack_.empty()              ? "EOF while parsing"
                : stack_.back()->kind == Node::Kind::Array ? "EOF while parsing a list"
                                                            : "EOF while parsing an object";
      at = text_.size();
    } else {
      // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - ..."
      auto colon = what.find(": ");
      std::string detail = colon == std::string::npos ? what : what.substr(colon + 2);
      message = "syntax error: " + detail;
    }
    error_ = message;
    error_at_ = at;
    return false;
  }

  bool depth_exceeded() const { return depth_exceeded_; }
  const std::string& error() const { return error_; }
  std::size_t error_at() const { return error_at_; }
  Node take_root() { return std::move(root_); }
  std::size_t root_end() const { return root_.end; }

 private:
  std::size_t offset() const { return static_cast<std::size_t>(*reached_ - text_.data()); }

  // A number is only known to end when the lexer has read the byte after it.
  bool number(Node n) {
    std::size_t end = offset();
    if (end > 0 && (text_[end - 1] < '0' || text_[end - 1] > '9')) --end;
    n.at = n.end = end;
    return place(std::move(n));
  }
  bool scalar(Node n) {
    n.at = n.end = offset();
    return place(std::move(n));
  }
  Node* place(Node n) {
    if (stack_.empty()) {
      root_ = std::move(n);
      root_done_ = true;
      return &root_;
    }
    Node* parent = stack_.back();
    if (parent->kind == Node::Kind::Array) {
      parent->items.push_back(std::move(n));
      return &parent->items.back();
    }
    parent->members.back().value = std::move(n);
    return &parent->members.back().value;
  }
  bool open(Node::Kind kind) {
    if (stack_.size() >= MAX_DEPTH) {
      error_ = "recursion limit exceeded";
      error_at_ = offset();
      depth_exceeded_ = true;
      return false;
    }
    Node n;
    n.kind = kind;
    n.at = offset();
    Node* placed = place(std::move(n));
    root_done_ = false;
    stack_.push_back(placed);
    return true;
  }
  bool close() {
    stack_.back()->end = offset();
    stack_.pop_back();
    if (stack_.empty()) root_done_ = true;
    return true;
  }

  std::string_view text_;
  const char** reached_;
  std::vector<Node*> stack_;
  Node root_;
  bool root_done_ = false;
  bool depth_exceeded_ = false;
  std::string error_;
  std::size_t error_at_ = 0;
};

bool is_json_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

std::string format_at(std::string_view text, std::string_view message, std::size_t offset) {
  auto [line, column] = line_column(text, offset);
  std::string out(message);
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return out;
}

std::string quote_text(std::string_view s) {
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

// What was found, in the wording of the error texts.
std::string unexpected_text(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return n.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Kind::Signed: return "integer `" + std::to_string(n.signed_value) + "`";
    case Node::Kind::Unsigned: return "integer `" + std::to_string(n.unsigned_value) + "`";
    case Node::Kind::Float: return "floating point `" + n.text + "`";
    case Node::Kind::String: return "string " + quote_text(n.text);
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Object: return "map";
  }
  return "value";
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

Result<Document> parse(std::string_view text) {
  Document doc;
  doc.text.assign(text);
  const std::string_view t = doc.text;
  // The library would skip a byte order mark silently; a strict reader does not.
  if (t.size() >= 3 && t.substr(0, 3) == "\xEF\xBB\xBF")
    return std::unexpected(format_at(t, "expected value", 1));

  const char* reached = t.data();
  TreeBuilder builder(t, &reached);
  TrackingIterator first(t.data(), &reached);
  TrackingIterator last(t.data() + t.size(), nullptr);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, false);
  } catch (const std::exception& e) {
    return std::unexpected(format_at(t, std::string("syntax error: ") + e.what(), t.size()));
  }
  if (!ok) {
    if (builder.error().empty()) return std::unexpected(format_at(t, "syntax error", t.size()));
    return std::unexpected(format_at(t, builder.error(), builder.error_at()));
  }
  doc.root = builder.take_root();
  for (std::size_t i = doc.root.end; i < t.size(); ++i) {
    if (!is_json_space(t[i])) return std::unexpected(format_at(t, "trailing characters", i + 1));
  }
  return doc;
}

std::string Cursor::error_at(std::string_view message, std::size_t offset) const {
  return format_at(doc_->text, message, offset);
}

std::string Cursor::invalid_type(std::string_view expected) const {
  return error_at("invalid type: " + unexpected_text(*node_) + ", expected " + std::string(expected), node_->at);
}

std::string Cursor::invalid_value(std::string_view expected) const {
  return error_at("invalid value: " + unexpected_text(*node_) + ", expected " + std::string(expected), node_->at);
}

std::string Cursor::invalid_length(std::size_t length, std::string_view expected) const {
  return error_at("invalid length " + std::to_string(length) + ", expected " + std::string(expected), node_->end);
}

std::string Cursor::missing_field(std::string_view key) const {
  return error_at("missing field `" + std::string(key) + "`", node_->end);
}

std::string Cursor::duplicate_field(std::string_view key, const Member& where) const {
  return error_at("duplicate field `" + std::string(key) + "`", where.key_at);
}

std::string Cursor::unknown_variant(std::string_view variant, std::string_view expected_list) const {
  return error_at("unknown variant `" + std::string(variant) + "`, expected one of " + std::string(expected_list),
                  node_->at);
}

std::string Cursor::custom(std::string_view message) const { return error_at(message, node_->at); }

namespace detail {

Result<bool> read_bool(Cursor c) {
  if (c.node().kind != Node::Kind::Bool) return std::unexpected(c.invalid_type("a boolean"));
  return c.node().boolean;
}

Result<std::uint64_t> read_unsigned(Cursor c, std::uint64_t max, std::string_view name) {
  const Node& n = c.node();
  if (n.kind == Node::Kind::Unsigned) {
    if (n.unsigned_value > max) return std::unexpected(c.invalid_value(name));
    return n.unsigned_value;
  }
  if (n.kind == Node::Kind::Signed) return std::unexpected(c.invalid_value(name));
  return std::unexpected(c.invalid_type(name));
}

Result<std::int64_t> read_signed(Cursor c, std::int64_t min, std::int64_t max, std::string_view name) {
  const Node& n = c.node();
  if (n.kind == Node::Kind::Unsigned) {
    if (n.unsigned_value > static_cast<std::uint64_t>(max)) return std::unexpected(c.invalid_value(name));
    return static_cast<std::int64_t>(n.unsigned_value);
  }
  if (n.kind == Node::Kind::Signed) {
    if (n.signed_value < min) return std::unexpected(c.invalid_value(name));
    return n.signed_value;
  }
  return std::unexpected(c.invalid_type(name));
}

Result<double> read_double(Cursor c, std::string_view name) {
  const Node& n = c.node();
  switch (n.kind) {
    case Node::Kind::Float: return n.float_value;
    case Node::Kind::Signed: return static_cast<double>(n.signed_value);
    case Node::Kind::Unsigned: return static_cast<double>(n.unsigned_value);
    default: return std::unexpected(c.invalid_type(name));
  }
}

Result<std::string> read_string(Cursor c) {
  if (c.node().kind != Node::Kind::String) return std::unexpected(c.invalid_type("a string"));
  return c.node().text;
}

namespace {

// A map key read as an integer: decimal digits with an optional leading minus,
// nothing else (no spaces, plus sign, fraction or leading zeros).
bool integer_key_text(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size()) return false;
  if (s[i] == '0' && i + 1 < s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

Result<std::int64_t> read_signed_key(Cursor c, const Member& m, std::int64_t min, std::int64_t max,
                                     std::string_view name) {
  const std::string& s = m.key;
  std::int64_t v = 0;
  auto fail = [&](std::string_view kind) {
    return std::unexpected(c.error_at(std::string(kind) + ": string " + quote_text(s) + ", expected " +
                                          std::string(name) + " as a map key",
                                      m.key_at));
  };
  if (!integer_key_text(s)) return fail("invalid type");
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < min || v > max) return fail("invalid value");
  return v;
}

Result<std::uint64_t> read_unsigned_key(Cursor c, const Member& m, std::uint64_t max, std::string_view name) {
  const std::string& s = m.key;
  std::uint64_t v = 0;
  auto fail = [&](std::string_view kind) {
    return std::unexpected(c.error_at(std::string(kind) + ": string " + quote_text(s) + ", expected " +
                                          std::string(name) + " as a map key",
                                      m.key_at));
  };
  if (!integer_key_text(s)) return fail("invalid type");
  if (s[0] == '-') return fail("invalid value");
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v > max) return fail("invalid value");
  return v;
}

}  // namespace detail

}  // namespace kelvoran::json
