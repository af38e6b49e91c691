// Strict reading of JSON records.
//
// A document is first checked whole (syntax, nesting depth, trailing text), then
// read into plain records straight from its text by readers declared per
// record; no tree of the document is built, so a read takes memory for the
// records it yields, not for every value of the text. Rules shared by every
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
#include <memory>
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

enum class Kind : std::uint8_t { Null, Bool, Signed, Unsigned, Float, String, Array, Object };

// Longest number an answer may hold, in characters: a size or a time stamp
// takes twenty, a float written in full under thirty.
inline constexpr std::size_t MAX_NUMBER_CHARS = 64;

// What one read may take. Items: elements of lists and members of maps, at
// every depth together; a list is counted before it is allocated, so a document
// of many tiny items is refused before their records take memory. Tokens: the
// longest string (bytes between its quotes, as written) and number (characters),
// measured over the whole text before the syntax check, whose lexer keeps each
// token twice while reading it, sees any of them.
struct ItemBudget {
  std::size_t limit = std::numeric_limits<std::size_t>::max();
  std::size_t used = 0;
  std::size_t max_string_bytes = std::numeric_limits<std::size_t>::max();
  std::size_t max_number_chars = std::numeric_limits<std::size_t>::max();
  bool token_too_long = false;

  bool exceeded() const { return used > limit || token_too_long; }
};

// Checks that the text holds one JSON value followed by whitespace only: syntax
// errors, trailing characters and nesting deeper than 128 levels are errors, and
// so is a token longer than the budget allows (when one is given).
Result<void> check_document(std::string_view text, ItemBudget* budget = nullptr);

// The same for the raw bytes of an answer: a string may hold bytes that are not
// UTF-8 here; a reader checks the strings it keeps or matches (see read_bytes).
Result<void> check_document_bytes(std::string_view bytes, ItemBudget* budget = nullptr);

struct KeyIndex;

// A reader positioned at one value of a checked document. Copies share the
// reading position; a value is read once, in document order. Offsets are byte
// offsets into the text.
class Cursor {
 public:
  // At the document's single value; the text must have passed check_document
  // and stay alive while cursors are used.
  static Cursor at_document(std::string_view text, std::size_t* position);
  // At the single value of raw bytes that passed check_document_bytes: every
  // string taken, key walked or found, and value kept whole (skip_kept) is
  // checked for UTF-8 first; the first that fails leaves its error in
  // `utf8_error` (it reads as an empty text) and the read goes on.
  static Cursor at_document_bytes(std::string_view bytes, std::size_t* position, std::string* utf8_error,
                                  ItemBudget* items = nullptr);
  // The same for a value read as a generic JSON value first: a key given twice
  // in one object counts once, at its first place, with its last value (at
  // every depth). The cursor keeps its own reading position.
  static Cursor at_document_last_key_wins(std::string_view text, ItemBudget* items = nullptr);
  // A null value that stands for an absent one.
  static Cursor null_value();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }

  // Scalars: the value of the kind the cursor shows; each consumes the value.
  bool take_bool() const;
  std::int64_t take_signed() const;    // Signed: always negative
  std::uint64_t take_unsigned() const;
  double take_float() const;           // Float, Signed or Unsigned
  std::string take_string() const;

  // Walks the array at the cursor: the next element, or false after the closing
  // bracket. An element left unread is skipped on the next call.
  bool next_item(Cursor& item);
  // Walks the object at the cursor: the next member's key (escapes resolved), the
  // offset just after its closing quote and its value, or false after the closing
  // brace. A value left unread is skipped on the next call.
  bool next_member(std::string& key, std::size_t& key_at, Cursor& value);
  // Elements of the array or members of the object, counted without reading them.
  std::size_t count() const;
  // Counts items about to be kept against the document's budget (if it has
  // one); false once the budget is spent, and then too_many_items() is the error.
  bool spend_items(std::size_t n) const;
  std::string too_many_items() const;
  // Consumes the value when it was not read yet.
  void skip() const;
  // Consumes a value that is kept whole without being looked into: over raw
  // bytes its strings are checked as taken ones are.
  void skip_kept() const;
  // The value of the object's member under this key (the last one given), read
  // on a position of its own; none when absent or when this is no object.
  std::optional<Cursor> find_member(std::string_view key) const;

  // "{message} at line L column C" at a byte offset of the document.
  std::string error_at(std::string_view message, std::size_t offset) const;
  // Errors with the standard wording, placed at this value.
  std::string invalid_type(std::string_view expected) const;
  std::string invalid_value(std::string_view expected) const;
  std::string invalid_length(std::size_t length, std::string_view expected) const;
  std::string missing_field(std::string_view key) const;
  std::string duplicate_field(std::string_view key, std::size_t key_at) const;
  std::string unknown_variant(std::string_view variant, std::string_view expected_list) const;
  // The same, for a variant named by an object's key ending at `key_at`.
  std::string unknown_variant_at(std::string_view variant, std::string_view expected_list, std::size_t key_at) const;
  std::string custom(std::string_view message) const;

  Cursor() = default;

 private:
  std::string_view text_;
  std::size_t* pos_ = nullptr;          // the shared reading position
  std::shared_ptr<std::size_t> own_;    // its storage, for a cursor with a position of its own
  Kind kind_ = Kind::Null;
  bool boolean_ = false;
  bool walking_ = false;                // a container whose opening bracket is consumed
  bool last_key_wins_ = false;
  std::string* utf8_error_ = nullptr;   // over raw bytes: where the first ill-formed string is told
  ItemBudget* items_ = nullptr;         // the document's item budget, when it has one
  std::size_t start_ = 0;               // first byte of the value
  std::size_t at_ = 0;                  // just after a scalar, or just after an opening bracket
  mutable std::size_t end_ = NOT_KNOWN; // just after the value, once known
  std::size_t pending_ = NOT_KNOWN;     // start of the element handed out last
  std::size_t resume_ = NOT_KNOWN;      // where the walk goes on after a member read elsewhere
  mutable std::shared_ptr<KeyIndex> keys_;  // last place of every key of this object
  std::int64_t signed_ = 0;
  std::uint64_t unsigned_ = 0;
  double float_ = 0;

  static constexpr std::size_t NOT_KNOWN = static_cast<std::size_t>(-1);
  static Cursor peek(std::string_view text, std::size_t* position, bool last_key_wins,
                     std::string* utf8_error = nullptr, ItemBudget* items = nullptr);
  static Cursor detached(std::string_view text, std::size_t offset, bool last_key_wins,
                         std::string* utf8_error = nullptr, ItemBudget* items = nullptr);
  bool utf8_ok(std::size_t from, std::size_t to) const;
  const KeyIndex& key_index() const;
  bool step(char close);
  std::size_t end() const;
  std::string found() const;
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
Result<std::int64_t> read_signed_key(Cursor c, const std::string& key, std::size_t key_at, std::int64_t min,
                                     std::int64_t max, std::string_view name);
Result<std::uint64_t> read_unsigned_key(Cursor c, const std::string& key, std::size_t key_at, std::uint64_t max,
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
  if (c.kind() != Kind::Object) return std::unexpected(c.invalid_type("a map"));
  Map out;
  std::string name;
  std::size_t key_at = 0;
  Cursor value;
  while (c.next_member(name, key_at, value)) {
    if (!c.spend_items(1)) return std::unexpected(c.too_many_items());
    K key{};
    if constexpr (std::is_same_v<K, std::string>) {
      key = std::move(name);
    } else if constexpr (std::is_integral_v<K> && std::is_signed_v<K>) {
      auto k = read_signed_key(c, name, key_at, std::numeric_limits<K>::min(), std::numeric_limits<K>::max(),
                               int_name<K>());
      if (!k) return std::unexpected(std::move(k.error()));
      key = static_cast<K>(*k);
    } else {
      static_assert(std::is_integral_v<K> && std::is_unsigned_v<K>, "map keys are texts or integers");
      auto k = read_unsigned_key(c, name, key_at, std::numeric_limits<K>::max(), int_name<K>());
      if (!k) return std::unexpected(std::move(k.error()));
      key = static_cast<K>(*k);
    }
    auto v = read_value<V>(value);
    if (!v) return std::unexpected(std::move(v.error()));
    out.insert_or_assign(std::move(key), std::move(*v));  // a repeated key: the later entry wins
  }
  return out;
}

template <class T>
Result<T> read_variants(Cursor c) {
  using V = Variants<T>;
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
  auto find = [](std::string_view text) -> std::optional<T> {
    for (const auto& [name, value] : V::values)
      if (name == text) return value;
    return std::nullopt;
  };
  if (c.kind() == Kind::String) {
    const std::string text = c.take_string();
    if (auto v = find(text)) return *v;
    return std::unexpected(c.unknown_variant(text, expected_list()));
  }
  if (c.kind() == Kind::Object) {
    if (const std::size_t n = c.count(); n != 1)
      return std::unexpected(c.invalid_length(n, "map with a single key"));
    std::string key;
    std::size_t key_at = 0;
    Cursor value;
    c.next_member(key, key_at, value);
    auto v = find(key);
    if (!v) return std::unexpected(c.unknown_variant_at(key, expected_list(), key_at));
    if (!value.is_null()) return std::unexpected(value.invalid_type("unit variant"));
    while (c.next_member(key, key_at, value)) {
    }
    return *v;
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
  T out{};
  Result<void> status{};

  if (c.kind() == Kind::Object) {
    std::array<bool, count> seen{};  // key met (duplicate check)
    std::array<bool, count> got{};   // value taken
    std::string key;
    std::size_t key_at = 0;
    Cursor value;
    while (c.next_member(key, key_at, value)) {
      bool known = false;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        ([&] {
          if (known || !status) return;
          const auto& f = std::get<I>(fields);
          if (!f.matches(key)) return;
          known = true;
          if (seen[I]) {
            status = std::unexpected(c.duplicate_field(f.key, key_at));
            return;
          }
          seen[I] = true;
          if (f.null_is_absent && value.is_null()) return;
          got[I] = true;
          status = read_field(out, f, value);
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

  if (c.kind() == Kind::Array) {
    const std::string expected =
        std::string("struct ") + std::string(Rec::name) + " with " + std::to_string(count) +
        (count == 1 ? " element" : " elements");
    const std::size_t len = c.count();
    if (len > count) return std::unexpected(c.invalid_length(len, expected));
    Cursor item;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ([&] {
        if (!status) return;
        const auto& f = std::get<I>(fields);
        if (I < len) {
          c.next_item(item);
          if (f.null_is_absent && item.is_null()) {
            if (f.presence == Presence::Required) status = std::unexpected(item.invalid_type("a value"));
            return;
          }
          status = read_field(out, f, item);
        } else if (f.presence != Presence::Defaulted) {
          status = std::unexpected(c.invalid_length(len, expected));
        }
      }(), ...);
    }(std::make_index_sequence<count>{});
    if (!status) return std::unexpected(std::move(status.error()));
    while (c.next_item(item)) {
    }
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
    if (c.is_null()) return T{};
    auto v = read_value<typename T::value_type>(c);
    if (!v) return std::unexpected(std::move(v.error()));
    return T{std::move(*v)};
  } else if constexpr (detail::is_vector<T>::value) {
    if (c.kind() != Kind::Array) return std::unexpected(c.invalid_type("a sequence"));
    T out;
    // Counted first so that the list is allocated once, at its final size, and
    // only when the document's budget allows that many.
    const std::size_t n = c.count();
    if (!c.spend_items(n)) return std::unexpected(c.too_many_items());
    out.reserve(n);
    Cursor item;
    while (c.next_item(item)) {
      auto v = read_value<typename T::value_type>(item);
      if (!v) return std::unexpected(std::move(v.error()));
      out.push_back(std::move(*v));
    }
    return out;
  } else if constexpr (detail::is_std_array<T>::value) {
    constexpr std::size_t N = std::tuple_size_v<T>;
    const std::string expected = "an array of length " + std::to_string(N);
    if (c.kind() != Kind::Array) return std::unexpected(c.invalid_type(expected));
    if (const std::size_t n = c.count(); n != N) return std::unexpected(c.invalid_length(n, expected));
    T out{};
    Cursor item;
    for (std::size_t i = 0; i < N; ++i) {
      c.next_item(item);
      auto v = read_value<typename T::value_type>(item);
      if (!v) return std::unexpected(std::move(v.error()));
      out[i] = std::move(*v);
    }
    while (c.next_item(item)) {
    }
    return out;
  } else if constexpr (detail::is_map<T>::value) {
    return detail::read_map<T>(c);
  } else {
    static_assert(sizeof(T) == 0, "no JSON reader for this type: specialise json::Record or json::Reader");
  }
}

// Checks a whole document and reads one T from it.
template <class T>
Result<T> read(std::string_view text) {
  if (auto checked = check_document(text); !checked) return std::unexpected(std::move(checked.error()));
  std::size_t position = 0;
  return read_value<T>(Cursor::at_document(text, &position));
}

// The same over the raw bytes of an answer: the strings that T keeps or matches
// (keys, texts) must be UTF-8; strings inside skipped values may hold any bytes.
// With a budget, the read fails once the document yields more items, or holds a
// longer token, than it allows.
template <class T>
Result<T> read_bytes(std::string_view bytes, ItemBudget* items = nullptr) {
  if (auto checked = check_document_bytes(bytes, items); !checked) return std::unexpected(std::move(checked.error()));
  std::size_t position = 0;
  std::string utf8_error;
  auto out = read_value<T>(Cursor::at_document_bytes(bytes, &position, &utf8_error, items));
  // Reading stops at its first error, so an ill-formed string met on the way came first.
  if (!utf8_error.empty()) return std::unexpected(std::move(utf8_error));
  return out;
}

}  // namespace kelvoran::json
