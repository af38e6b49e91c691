// Strict reading of JSON records.
//
// A document is parsed once into a tree that keeps where every value ends, then
// read into plain records by readers declared per record. Rules shared by every
// record: unknown keys are skipped, a key given twice, a missing required field,
// a value of the wrong kind or an integer outside the field's width fail the whole
// document; a record may also arrive as an array of its field values in
// declaration order. Error texts follow the usual wording of JSON decoders:
//   invalid type: integer `5`, expected struct ApiResponse at line 1 column 1
//
// Declaring a reader for a record:
//
//   template <> struct json::Record<PlayerAuthDto> {
//     static constexpr std::string_view name = "PlayerAuthDto";
//     static auto fields() {
//       return std::tuple(json::field("uuid", &PlayerAuthDto::uuid),
//                         json::field("textureSkinUrl", &PlayerAuthDto::textureSkinUrl));
//     }
//   };
//   auto user = json::read<PlayerAuthDto>(body);   // std::expected<PlayerAuthDto, std::string>
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvoran::json {

template <class T>
using Result = std::expected<T, std::string>;

struct Member;

// One parsed value. Offsets are byte offsets into the document text.
struct Node {
  enum class Kind : std::uint8_t { Null, Bool, Signed, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t signed_value = 0;     // Signed: always negative
  std::uint64_t unsigned_value = 0;  // Unsigned
  double float_value = 0;            // Float
  std::string text;                  // String: the value; Float: the number as written
  std::vector<Node> items;           // Array
  std::vector<Member> members;       // Object, in document order, repeated keys kept
  std::size_t at = 0;   // just after a scalar, or just after an opening bracket
  std::size_t end = 0;  // just after the value (after the closing bracket)

  bool is_null() const { return kind == Kind::Null; }
};

struct Member {
  std::string key;
  std::size_t key_at = 0;  // just after the key's closing quote
  Node value;
};

// A parsed document; the text is kept for line and column numbers.
struct Document {
  std::string text;
  Node root;
};

// Parses one JSON value that may be followed by whitespace only. Syntax errors,
// trailing characters and nesting deeper than 128 levels are errors.
Result<Document> parse(std::string_view text);

// A reader positioned at a value of a document.
class Cursor {
 public:
  Cursor(const Document& doc, const Node& node) : doc_(&doc), node_(&node) {}
  const Node& node() const { return *node_; }
  const Document& document() const { return *doc_; }
  Cursor at(const Node& other) const { return Cursor(*doc_, other); }

  // "{message} at line L column C" at a byte offset of the document.
  std::string error_at(std::string_view message, std::size_t offset) const;
  // Errors with the standard wording, placed at this value.
  std::string invalid_type(std::string_view expected) const;
  std::string invalid_value(std::string_view expected) const;
  std::string invalid_length(std::size_t length, std::string_view expected) const;
  std::string missing_field(std::string_view key) const;
  std::string duplicate_field(std::string_view key, const Member& where) const;
  std::string unknown_variant(std::string_view variant, std::string_view expected_list) const;
  std::string custom(std::string_view message) const;

 private:
  const Document* doc_;
  const Node* node_;
};

// Line (from 1) and column (bytes since the line start) of an offset.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset);

// ---------------------------------------------------------------- declarations

// Specialise for a record: `static constexpr std::string_view name` and
// `static auto fields()` returning a std::tuple of field descriptors.
template <class T>
struct Record;

// Specialise for a type with a reader of its own:
// `static Result<T> read(Cursor)`.
template <class T>
struct Reader;

// Specialise for an enumeration written as one of a few texts:
// `static constexpr std::string_view name` and
// `static constexpr std::array<std::pair<std::string_view, T>, N> values`.
// Also accepted: an object with exactly one key, one of the texts, whose value is null.
template <class T>
struct Variants;

enum class Presence : std::uint8_t {
  Required,  // absent key: "missing field"; array form: the element must be there
  Optional,  // std::optional member: absent key gives none; array form: the element must be there
  Defaulted, // absent key (or missing trailing array element) keeps the record's initial value
};

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  Presence presence;
  Result<M> (*reader)(Cursor) = nullptr;  // replaces the reader of M when set
  std::array<std::string_view, 3> aliases{};
  std::size_t alias_count = 0;
  bool null_is_absent = false;

  // Another key accepted for the same field; both given is a duplicate field.
  constexpr Field alias(std::string_view other) const {
    Field f = *this;
    if (f.alias_count < f.aliases.size()) f.aliases[f.alias_count++] = other;
    return f;
  }
  // Reads the value with a reader of the caller's own.
  constexpr Field with(Result<M> (*fn)(Cursor)) const {
    Field f = *this;
    f.reader = fn;
    return f;
  }
  // A null value counts as if the key were absent.
  constexpr Field null_as_absent() const {
    Field f = *this;
    f.null_is_absent = true;
    return f;
  }
  constexpr bool matches(std::string_view k) const {
    if (k == key) return true;
    for (std::size_t i = 0; i < alias_count; ++i)
      if (aliases[i] == k) return true;
    return false;
  }
};

template <class T>
struct is_std_optional : std::false_type {};
template <class T>
struct is_std_optional<std::optional<T>> : std::true_type {};

// A field that must be present, or, for a std::optional member, may be absent (none).
template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
  return Field<R, M>{key, member, is_std_optional<M>::value ? Presence::Optional : Presence::Required};
}

// A field that keeps the record's initial value when absent.
template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*member) {
  return Field<R, M>{key, member, Presence::Defaulted};
}

// ---------------------------------------------------------------- reading

template <class T>
Result<T> read_value(Cursor c);

namespace detail {

Result<bool> read_bool(Cursor c);
Result<std::uint64_t> read_unsigned(Cursor c, std::uint64_t max, std::string_view name);
Result<std::int64_t> read_signed(Cursor c, std::int64_t min, std::int64_t max, std::string_view name);
Result<double> read_double(Cursor c, std::string_view name);
Result<std::string> read_string(Cursor c);
Result<std::int64_t> read_signed_key(Cursor c, const Member& m, std::int64_t min, std::int64_t max,
                                     std::string_view name);
Result<std::uint64_t> read_unsigned_key(Cursor c, const Member& m, std::uint64_t max,
                                        std::string_view name);

template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return "i8";
    else if constexpr (sizeof(T) == 2) return "i16";
    else if constexpr (sizeof(T) == 4) return "i32";
    else return "i64";
  } else {
    if constexpr (sizeof(T) == 1) return "u8";
    else if constexpr (sizeof(T) == 2) return "u16";
    else if constexpr (sizeof(T) == 4) return "u32";
    else return "u64";
  }
}

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};

template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct is_map<std::unordered_map<K, V, H, E, A>> : std::true_type {};

template <class T>
concept HasDeserialize = requires(Cursor c) { { T::deserialize(c) } -> std::same_as<Result<T>>; };
template <class T>
concept HasRecord = requires { Record<T>::fields(); Record<T>::name; };
template <class T>
concept HasReader = requires(Cursor c) { { Reader<T>::read(c) } -> std::same_as<Result<T>>; };
template <class T>
concept HasVariants = requires { Variants<T>::values; Variants<T>::name; };

template <class Map>
Result<Map> read_map(Cursor c) {
  using K = typename Map::key_type;
  using V = typename Map::mapped_type;
  const Node& n = c.node();
  if (n.kind != Node::Kind::Object) return std::unexpected(c.invalid_type("a map"));
  Map out;
  for (const Member& m : n.members) {
    K key{};
    if constexpr (std::is_same_v<K, std::string>) {
      key = m.key;
    } else if constexpr (std::is_integral_v<K> && std::is_signed_v<K>) {
      auto k = read_signed_key(c, m, std::numeric_limits<K>::min(), std::numeric_limits<K>::max(),
                               int_name<K>());
      if (!k) return std::unexpected(std::move(k.error()));
      key = static_cast<K>(*k);
    } else {
      static_assert(std::is_integral_v<K> && std::is_unsigned_v<K>, "map keys are texts or integers");
      auto k = read_unsigned_key(c, m, std::numeric_limits<K>::max(), int_name<K>());
      if (!k) return std::unexpected(std::move(k.error()));
      key = static_cast<K>(*k);
    }
    auto v = read_value<V>(c.at(m.value));
    if (!v) return std::unexpected(std::move(v.error()));
    out.insert_or_assign(std::move(key), std::move(*v));  // a repeated key: the later entry wins
  }
  return out;
}

template <class T>
Result<T> read_variants(Cursor c) {
  using V = Variants<T>;
  const Node& n = c.node();
  auto expected_list = [] {
    std::string s;
    for (std::size_t i = 0; i < V::values.size(); ++i) {
      if (i) s += ", ";
      s += '`';
      s += V::values[i].first;
      s += '`';
    }
    return s;
  };
  auto lookup = [&](std::string_view text, Cursor where) -> Result<T> {
    for (const auto& [name, value] : V::values)
      if (name == text) return value;
    return std::unexpected(where.unknown_variant(text, expected_list()));
  };
  if (n.kind == Node::Kind::String) return lookup(n.text, c);
  if (n.kind == Node::Kind::Object) {
    if (n.members.size() != 1)
      return std::unexpected(c.invalid_length(n.members.size(), "map with a single key"));
    const Member& m = n.members.front();
    auto v = lookup(m.key, c);
    if (!v) return std::unexpected(c.error_at(
        std::string("unknown variant `") + m.key + "`, expected one of " + expected_list(), m.key_at));
    if (!m.value.is_null()) return std::unexpected(c.at(m.value).invalid_type("unit variant"));
    return v;
  }
  return std::unexpected(c.invalid_type(std::string("enum ") + std::string(V::name)));
}

template <class R, class M>
Result<void> read_field(R& out, const Field<R, M>& f, Cursor c) {
  auto v = f.reader ? f.reader(c) : read_value<M>(c);
  if (!v) return std::unexpected(std::move(v.error()));
  out.*(f.member) = std::move(*v);
  return {};
}

// Reads a record declared with Record<T> (object or array form).
template <class T>
Result<T> read_record(Cursor c) {
  using Rec = Record<T>;
  const auto fields = Rec::fields();
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  const Node& n = c.node();
  T out{};
  Result<void> status{};

  if (n.kind == Node::Kind::Object) {
    std::array<bool, count> seen{};  // key met (duplicate check)
    std::array<bool, count> got{};   // value taken
    for (const Member& m : n.members) {
      bool known = false;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        ([&] {
          if (known || !status) return;
          const auto& f = std::get<I>(fields);
          if (!f.matches(m.key)) return;
          known = true;
          if (seen[I]) {
            status = std::unexpected(c.duplicate_field(f.key, m));
            return;
          }
          seen[I] = true;
          if (f.null_is_absent && m.value.is_null()) return;
          got[I] = true;
          status = read_field(out, f, c.at(m.value));
        }(), ...);
      }(std::make_index_sequence<count>{});
      if (!status) return std::unexpected(std::move(status.error()));
    }
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ([&] {
        if (!status || got[I]) return;
        const auto& f = std::get<I>(fields);
        if (f.presence == Presence::Required) status = std::unexpected(c.missing_field(f.key));
      }(), ...);
    }(std::make_index_sequence<count>{});
    if (!status) return std::unexpected(std::move(status.error()));
    return out;
  }

  if (n.kind == Node::Kind::Array) {
    const std::string expected =
        std::string("struct ") + std::string(Rec::name) + " with " + std::to_string(count) +
        (count == 1 ? " element" : " elements");
    const std::size_t len = n.items.size();
    if (len > count) return std::unexpected(c.invalid_length(len, expected));
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ([&] {
        if (!status) return;
        const auto& f = std::get<I>(fields);
        if (I < len) {
          const Node& item = n.items[I];
          if (f.null_is_absent && item.is_null()) {
            if (f.presence == Presence::Required) status = std::unexpected(c.at(item).invalid_type("a value"));
            return;
          }
          status = read_field(out, f, c.at(item));
        } else if (f.presence != Presence::Defaulted) {
          status = std::unexpected(c.invalid_length(len, expected));
        }
      }(), ...);
    }(std::make_index_sequence<count>{});
    if (!status) return std::unexpected(std::move(status.error()));
    return out;
  }

  return std::unexpected(c.invalid_type(std::string("struct ") + std::string(Rec::name)));
}

}  // namespace detail

// Reads a record declared with Record<T>, in object or array form.
template <class T>
Result<T> read_record(Cursor c) {
  return detail::read_record<T>(c);
}

// Reads one value of type T at the cursor. Supported: bool, integers (range-checked
// to their width), float/double, std::string, std::optional (null is none),
// std::vector, std::array (exact length), maps keyed by text or integer (the later
// of two equal keys wins), types with Record, Reader or Variants, and types with a
// `static Result<T> deserialize(Cursor)` (which reads itself, e.g. with read_record).
template <class T>
Result<T> read_value(Cursor c) {
  if constexpr (detail::HasReader<T>) {
    return Reader<T>::read(c);
  } else if constexpr (detail::HasDeserialize<T>) {
    return T::deserialize(c);
  } else if constexpr (detail::HasRecord<T>) {
    return detail::read_record<T>(c);
  } else if constexpr (detail::HasVariants<T>) {
    return detail::read_variants<T>(c);
  } else if constexpr (std::is_same_v<T, bool>) {
    return detail::read_bool(c);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    auto v = detail::read_signed(c, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                 detail::int_name<T>());
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<T>(*v);
  } else if constexpr (std::is_integral_v<T>) {
    auto v = detail::read_unsigned(c, std::numeric_limits<T>::max(), detail::int_name<T>());
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<T>(*v);
  } else if constexpr (std::is_floating_point_v<T>) {
    auto v = detail::read_double(c, sizeof(T) == 4 ? "f32" : "f64");
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<T>(*v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return detail::read_string(c);
  } else if constexpr (is_std_optional<T>::value) {
    if (c.node().is_null()) return T{};
    auto v = read_value<typename T::value_type>(c);
    if (!v) return std::unexpected(std::move(v.error()));
    return T{std::move(*v)};
  } else if constexpr (detail::is_vector<T>::value) {
    const Node& n = c.node();
    if (n.kind != Node::Kind::Array) return std::unexpected(c.invalid_type("a sequence"));
    T out;
    out.reserve(n.items.size());
    for (const Node& item : n.items) {
      auto v = read_value<typename T::value_type>(c.at(item));
      if (!v) return std::unexpected(std::move(v.error()));
      out.push_back(std::move(*v));
    }
    return out;
  } else if constexpr (detail::is_std_array<T>::value) {
    constexpr std::size_t N = std::tuple_size_v<T>;
    const Node& n = c.node();
    const std::string expected = "an array of length " + std::to_string(N);
    if (n.kind != Node::Kind::Array) return std::unexpected(c.invalid_type(expected));
    if (n.items.size() != N) return std::unexpected(c.invalid_length(n.items.size(), expected));
    T out{};
    for (std::size_t i = 0; i < N; ++i) {
      auto v = read_value<typename T::value_type>(c.at(n.items[i]));
      if (!v) return std::unexpected(std::move(v.error()));
      out[i] = std::move(*v);
    }
    return out;
  } else if constexpr (detail::is_map<T>::value) {
    return detail::read_map<T>(c);
  } else {
    static_assert(sizeof(T) == 0, "no JSON reader for this type: specialise json::Record or json::Reader");
  }
}

// Parses a whole document and reads one T from it.
template <class T>
Result<T> read(std::string_view text) {
  auto doc = parse(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return read_value<T>(Cursor(*doc, doc->root));
}

}  // namespace kelvoran::json
