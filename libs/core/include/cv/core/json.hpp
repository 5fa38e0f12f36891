// The JSON layer every record of the system goes through.
//
// Records are written by one compact writer with fixed rules (keys in
// declaration order, every key always present, null for a missing value,
// shortest round-trip floats that keep a fractional part, standard escaping)
// and read by a pull reader whose error texts are stable and meaningful to
// users and peers: "invalid type: string \"x\", expected a boolean",
// "missing field `token`", "trailing characters", each followed by
// " at line L column C" when the input was text.
//
// A record describes itself once with CV_JSON_RECORD; enumerations with
// CV_JSON_ENUM. Untyped documents are `Value` (nlohmann's ordered_json keeps
// insertion order).
#pragma once

#include <array>
#include <bitset>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <exception>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace cv::json {

using Value = nlohmann::ordered_json;

struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// A failed read or write. `text()` is the form shown to users: the message,
// then " at line {} column {}" where the input had a position.
class Error {
 public:
  explicit Error(std::string message, std::optional<Position> where = std::nullopt)
      : message_(std::move(message)), where_(where) {}
  const std::string& message() const { return message_; }
  const std::optional<Position>& where() const { return where_; }
  std::string text() const;
  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string message_;
  std::optional<Position> where_;
};

template <class T>
using Result = std::expected<T, Error>;

// ---------------------------------------------------------------- writing

// Shortest decimal text that reads back to the same value, in plain notation
// with a fractional part ("50.0") or in exponent notation for very large and
// very small magnitudes ("1e16", "1.5e-7"). Not finite → "null".
std::string format_f64(double v);
std::string format_f32(float v);

class Writer {
 public:
  void null() { comma(); out_ += "null"; }
  void boolean(bool v) { comma(); out_ += v ? "true" : "false"; }
  void integer(std::int64_t v);
  void integer(std::uint64_t v);
  void number(double v) { comma(); out_ += format_f64(v); }
  void number(float v) { comma(); out_ += format_f32(v); }
  void string(std::string_view v);
  void key(std::string_view k);
  void begin_object() { comma(); out_ += '{'; fresh_ = true; }
  void end_object() { out_ += '}'; fresh_ = false; }
  void begin_array() { comma(); out_ += '['; fresh_ = true; }
  void end_array() { out_ += ']'; fresh_ = false; }
  // An untyped document, written under the same rules as records.
  void value(const Value& v);

  std::string take() { return std::move(out_); }
  const std::string& text() const { return out_; }

 private:
  void comma() {
    if (!fresh_ && !after_key_ && !out_.empty()) out_ += ',';
    fresh_ = false;
    after_key_ = false;
  }
  std::string out_;
  bool fresh_ = true;
  bool after_key_ = false;
};

// Appends a JSON string literal with the standard escapes to `out`.
void append_escaped(std::string& out, std::string_view s);

// ---------------------------------------------------------------- reading

// Internal control flow of a read; never leaves this layer (from_json and
// from_value turn it into an Error).
struct ReadFailure {
  Error error;
};

class Reader {
 public:
  enum class Token { Null, Bool, Number, String, Array, Object, End };

  // `with_positions` false reads a document that was not text the user
  // wrote (a decoded argument): errors then carry no line and column.
  explicit Reader(std::string_view text, bool with_positions = true)
      : text_(text), with_positions_(with_positions) {}

  Token peek();

  // Each read checks the JSON type and fails with "invalid type: {found},
  // expected {expected}"; integers outside the range fail with
  // "invalid value: integer `{}`, expected {expected}".
  bool read_bool();
  std::int64_t read_i64(std::string_view expected, std::int64_t min, std::int64_t max);
  std::uint64_t read_u64(std::string_view expected, std::uint64_t max);
  double read_f64(std::string_view expected);
  std::string read_string(std::string_view expected = "a string");
  void read_null(std::string_view expected);
  // True when the next value is null; consumes it.
  bool take_null();

  // Objects: begin, then next_key until it returns nothing.
  void begin_object(std::string_view expected);
  std::optional<std::string> next_key();
  // Arrays: begin, then has_next before each element.
  void begin_array(std::string_view expected);
  bool has_next();

  // Reads past one well-formed value of any kind and returns its text.
  std::string_view skip_value();
  // After the top-level value: only white space may follow.
  void finish();

  [[noreturn]] void fail(std::string message);
  [[noreturn]] void invalid_type(std::string_view expected);
  [[noreturn]] void invalid_value(std::string_view found, std::string_view expected);

 private:
  struct Number {
    bool is_integer = false;
    bool negative = false;
    std::uint64_t magnitude = 0;
    double as_double = 0;
    std::string_view text;
  };
  void skip_ws();
  char next_char();
  bool at_end() const { return pos_ >= text_.size(); }
  Number parse_number();
  std::string parse_string_body();
  void append_utf8_sequence(std::string& out);
  void parse_literal(std::string_view word);
  std::string describe_and_consume();
  void enter();
  void leave() { --depth_; }
  Position position() const;

  std::string_view text_;
  std::size_t pos_ = 0;
  bool with_positions_;
  int depth_ = 0;
  // One flag per open container: does the next element need a comma first?
  std::vector<bool> need_comma_;
};

// ---------------------------------------------------------------- codecs

// Codec<T> knows how to write and read one type. Records and enumerations get
// theirs from the macros below; the others are here.
template <class T, class = void>
struct Codec;

template <class T>
concept Encodable = requires(Writer& w, const T& v) { Codec<T>::write(w, v); };

template <>
struct Codec<bool> {
  static void write(Writer& w, bool v) { w.boolean(v); }
  static bool read(Reader& r) { return r.read_bool(); }
};

template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
struct Codec<T> {
  static constexpr std::string_view name() {
    if constexpr (std::same_as<T, std::int64_t>) return "i64";
    else if constexpr (std::same_as<T, std::int32_t>) return "i32";
    else if constexpr (std::same_as<T, std::int16_t>) return "i16";
    else if constexpr (std::same_as<T, std::int8_t>) return "i8";
    else if constexpr (std::same_as<T, std::uint64_t>) return "u64";
    else if constexpr (std::same_as<T, std::uint32_t>) return "u32";
    else if constexpr (std::same_as<T, std::uint16_t>) return "u16";
    else return "u8";
  }
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) w.integer(static_cast<std::int64_t>(v));
    else w.integer(static_cast<std::uint64_t>(v));
  }
  static T read(Reader& r) {
    if constexpr (std::is_signed_v<T>)
      return static_cast<T>(r.read_i64(name(), std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    else
      return static_cast<T>(r.read_u64(name(), std::numeric_limits<T>::max()));
  }
};

template <>
struct Codec<double> {
  static void write(Writer& w, double v) { w.number(v); }
  static double read(Reader& r) { return r.read_f64("f64"); }
};

template <>
struct Codec<float> {
  static void write(Writer& w, float v) { w.number(v); }
  static float read(Reader& r) { return static_cast<float>(r.read_f64("f32")); }
};

template <>
struct Codec<std::string> {
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static std::string read(Reader& r) { return r.read_string(); }
};

template <>
struct Codec<Value> {
  static void write(Writer& w, const Value& v) { w.value(v); }
  static Value read(Reader& r);
};

template <class T>
struct Codec<std::optional<T>> {
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) Codec<T>::write(w, *v);
    else w.null();
  }
  static std::optional<T> read(Reader& r) {
    if (r.take_null()) return std::nullopt;
    return Codec<T>::read(r);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static std::vector<T> read(Reader& r) {
    std::vector<T> out;
    r.begin_array("a sequence");
    while (r.has_next()) out.push_back(Codec<T>::read(r));
    return out;
  }
};

// A map of text keys, written in ascending byte order of its keys (std::map's
// order for std::string); a key given twice keeps the later value.
template <class T>
struct Codec<std::map<std::string, T>> {
  static void write(Writer& w, const std::map<std::string, T>& m) {
    w.begin_object();
    for (const auto& [k, v] : m) {
      w.key(k);
      Codec<T>::write(w, v);
    }
    w.end_object();
  }
  static std::map<std::string, T> read(Reader& r) {
    std::map<std::string, T> out;
    r.begin_object("a map");
    while (auto k = r.next_key()) out.insert_or_assign(std::move(*k), Codec<T>::read(r));
    return out;
  }
};

// ---------------------------------------------------------------- records

enum class Presence { Required, Defaulted };

template <class Owner, class Member>
struct Field {
  std::string_view key;
  Member Owner::*member;
  Presence presence;
};

// A required member; std::optional members may be absent and read as none.
template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member) {
  return {key, member, Presence::Required};
}
// A member that takes its default-constructed value when absent.
template <class Owner, class Member>
constexpr Field<Owner, Member> defaulted(std::string_view key, Member Owner::*member) {
  return {key, member, Presence::Defaulted};
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Specialise RecordTraits<T> (through CV_JSON_RECORD) with `name` and `fields`.
template <class T>
struct RecordTraits;

// The name a type is known by in error texts: "LanguageInfo", also when it
// was described as cv::records::LanguageInfo.
constexpr std::string_view unqualified_name(std::string_view type) {
  const auto colons = type.rfind("::");
  return colons == std::string_view::npos ? type : type.substr(colons + 2);
}

template <class T>
concept Record = requires {
  RecordTraits<T>::name;
  RecordTraits<T>::fields();
};

// Writes a record's members as keys of an object the caller has opened, so
// that a tagged form can put its tag key before them.
template <Record T>
void write_members(Writer& w, const T& v) {
  std::apply(
      [&](const auto&... f) {
        ((w.key(f.key), Codec<std::remove_cvref_t<decltype(v.*(f.member))>>::write(w, v.*(f.member))), ...);
      },
      RecordTraits<T>::fields());
}

template <Record T>
struct Codec<T> {
  static void write(Writer& w, const T& v) {
    w.begin_object();
    write_members(w, v);
    w.end_object();
  }

  static T read(Reader& r) {
    constexpr auto fields = RecordTraits<T>::fields();
    constexpr std::size_t n = std::tuple_size_v<decltype(fields)>;
    const std::string expected = std::string("struct ") + std::string(RecordTraits<T>::name);
    T out{};
    std::bitset<n> seen;
    if (r.peek() == Reader::Token::Array) {
      // The sequence form: values in declaration order; defaulted and optional
      // members may be left off the end.
      r.begin_array(expected);
      std::size_t index = 0;
      bool closed = false;
      std::apply(
          [&](const auto&... f) {
            (([&] {
               if (closed || (closed = !r.has_next())) return;
               using M = std::remove_cvref_t<decltype(out.*(f.member))>;
               out.*(f.member) = Codec<M>::read(r);
               seen.set(index++);
             }()),
             ...);
          },
          fields);
      if (!closed && r.has_next()) r.fail("invalid length " + std::to_string(index + 1) + ", expected " + expected + " with " + std::to_string(n) + " elements");
      if (index < n) check_missing(r, seen, fields, index, expected);
      return out;
    }
    r.begin_object(expected);
    while (auto key = r.next_key()) {
      bool matched = false;
      std::size_t index = 0;
      std::apply(
          [&](const auto&... f) {
            (([&] {
               const std::size_t i = index++;
               if (matched || f.key != *key) return;
               matched = true;
               if (seen.test(i)) r.fail("duplicate field `" + std::string(f.key) + "`");
               using M = std::remove_cvref_t<decltype(out.*(f.member))>;
               out.*(f.member) = Codec<M>::read(r);
               seen.set(i);
             }()),
             ...);
          },
          fields);
      if (!matched) r.skip_value();
    }
    check_missing(r, seen, fields, std::nullopt, expected);
    return out;
  }

 private:
  template <class Fields, std::size_t N>
  // `sequence_length` is set when the values came as a sequence of that length.
  static void check_missing(Reader& r, const std::bitset<N>& seen, const Fields& fields,
                            std::optional<std::size_t> sequence_length, const std::string& expected) {
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          (([&] {
             const std::size_t i = index++;
             using M = std::remove_cvref_t<decltype(std::declval<T>().*(f.member))>;
             if (seen.test(i) || f.presence == Presence::Defaulted || is_optional<M>::value) return;
             if (sequence_length)
               r.fail("invalid length " + std::to_string(*sequence_length) + ", expected " + expected + " with " + std::to_string(N) + " elements");
             r.fail("missing field `" + std::string(f.key) + "`");
           }()),
           ...);
        },
        fields);
  }
};

// ---------------------------------------------------------------- enumerations

// Specialise EnumTraits<E> (through CV_JSON_ENUM) with `name` and `texts`, an
// array of {value, text} pairs.
template <class E>
struct EnumTraits;

template <class E>
concept TextEnum = std::is_enum_v<E> && requires {
  EnumTraits<E>::name;
  EnumTraits<E>::texts;
};

template <TextEnum E>
constexpr std::string_view to_text(E v) {
  for (const auto& [value, text] : EnumTraits<E>::texts)
    if (value == v) return text;
  return {};
}

template <TextEnum E>
constexpr std::optional<E> from_text(std::string_view t) {
  for (const auto& [value, text] : EnumTraits<E>::texts)
    if (text == t) return value;
  return std::nullopt;
}

std::string expected_one_of(std::span<const std::string_view> texts);

template <TextEnum E>
struct Codec<E> {
  static void write(Writer& w, E v) { w.string(to_text(v)); }
  static E read(Reader& r) {
    // A unit variant may also come as a one-key object with a null value.
    const bool as_object = r.peek() == Reader::Token::Object;
    std::string text;
    if (as_object) {
      r.begin_object(std::string("enum ") + std::string(EnumTraits<E>::name));
      auto key = r.next_key();
      if (!key) r.invalid_value("empty map", std::string("enum ") + std::string(EnumTraits<E>::name));
      text = std::move(*key);
    } else {
      text = r.read_string(std::string("enum ") + std::string(EnumTraits<E>::name));
    }
    const auto value = from_text<E>(text);
    if (!value) {
      std::string found = "string ";
      append_escaped(found, text);
      r.invalid_value(found, expected_one_of(names()));
    }
    if (as_object) {
      r.read_null("unit variant");
      if (r.next_key()) r.fail("invalid length 2, expected map containing 1 entry");
    }
    return *value;
  }

 private:
  static std::span<const std::string_view> names() {
    static const auto list = [] {
      std::array<std::string_view, std::size(EnumTraits<E>::texts)> a{};
      for (std::size_t i = 0; i < a.size(); ++i) a[i] = EnumTraits<E>::texts[i].second;
      return a;
    }();
    return list;
  }
};

// ---------------------------------------------------------------- entry points

template <Encodable T>
std::string to_json(const T& v) {
  Writer w;
  Codec<T>::write(w, v);
  return w.take();
}

// Reads one whole document: exactly one value, white space around it.
template <class T>
Result<T> from_json(std::string_view text) {
  Reader r(text);
  try {
    T value = Codec<T>::read(r);
    r.finish();
    return value;
  } catch (ReadFailure& f) {
    return std::unexpected(std::move(f.error));
  }
}

// Reads a typed value out of an untyped document (a command argument): the
// same rules and texts, without a position.
template <class T>
Result<T> from_value(const Value& v) {
  Writer w;
  w.value(v);
  const std::string text = w.take();
  Reader r(text, /*with_positions=*/false);
  try {
    return Codec<T>::read(r);
  } catch (ReadFailure& f) {
    return std::unexpected(std::move(f.error));
  }
}

// Parses text into an untyped document, with the same error texts.
Result<Value> parse(std::string_view text);

// Writes an untyped document compactly under the record rules.
std::string dump(const Value& v);

}  // namespace cv::json

// Describes a record: CV_JSON_RECORD(LanguageInfo, field("pref", &LanguageInfo::pref), ...)
// A type in a namespace is described at global scope by its qualified name.
#define CV_JSON_RECORD(Type, ...)                                                   \
  template <>                                                                       \
  struct cv::json::RecordTraits<Type> {                                             \
    static constexpr std::string_view name = cv::json::unqualified_name(#Type);     \
    static constexpr auto fields() {                                                \
      using cv::json::field;                                                        \
      using cv::json::defaulted;                                                    \
      return std::make_tuple(__VA_ARGS__);                                          \
    }                                                                               \
  }

// Describes an enumeration written as text: CV_JSON_ENUM(Kind, {Kind::A, "a"}, ...)
#define CV_JSON_ENUM(Type, ...)                                                      \
  template <>                                                                        \
  struct cv::json::EnumTraits<Type> {                                                \
    static constexpr std::string_view name = cv::json::unqualified_name(#Type);      \
    static constexpr std::pair<Type, std::string_view> texts[] = {__VA_ARGS__};      \
  }
