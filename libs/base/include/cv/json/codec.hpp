// Codec<T> writes and reads one type under the record rules; to_json,
// from_json and from_value are the entry points. Records and enumerations get
// their codecs from their descriptions (record.hpp).
#pragma once

#include <array>
#include <bitset>
#include <cmath>
#include <concepts>
#include <cstdint>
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

#include "cv/json/reader.hpp"
#include "cv/json/record.hpp"
#include "cv/json/text.hpp"
#include "cv/json/value.hpp"
#include "cv/json/writer.hpp"

namespace cv::json {

// Codec<T> knows how to write and read one type. Records and enumerations get
// theirs from the macros below; the others are here.
template <class T, class = void>
struct Codec;

template <class T>
concept Encodable = requires(Writer& w, const T& v) {
  Codec<T>::write(w, v);
};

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
    else return static_cast<T>(r.read_u64(name(), std::numeric_limits<T>::max()));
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
  // A number beyond the float range is refused rather than read as infinity
  // (which would be written back as null). The limit is half a step above
  // the greatest float: below it a number still rounds to that float.
  static float read(Reader& r) {
    const double v = r.read_f64("f32");
    if (std::abs(v) >= 0x1.ffffffp+127) r.invalid_value("floating point `" + format_f64(v) + "`", "f32");
    return static_cast<float>(v);
  }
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
    if (!ObjectOnlyRecord<T> && r.peek() == Reader::Token::Array) {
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
      if (!closed && r.has_next())
        r.fail("invalid length " + std::to_string(index + 1) + ", expected " + expected + " with " + std::to_string(n) +
               " elements");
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
               r.fail("invalid length " + std::to_string(*sequence_length) + ", expected " + expected + " with " +
                      std::to_string(N) + " elements");
             r.fail("missing field `" + std::string(f.key) + "`");
           }()),
           ...);
        },
        fields);
  }
};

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

// The indented form of a document kept as a file people may read: two spaces
// per level, ": " after each key, no line break after the last closing brace.
template <Encodable T>
std::string to_json_pretty(const T& v) {
  Writer w(Writer::Layout::Indented);
  Codec<T>::write(w, v);
  return w.take();
}

// The text to_json or to_json_pretty writes, or none when a string in `v` is
// not UTF-8 (the text would hold U+FFFD for some of its bytes): for callers
// that must refuse such a value rather than store or send it changed.
template <Encodable T>
std::optional<std::string> to_json_exact(const T& v, Writer::Layout layout = Writer::Layout::Compact) {
  Writer w(layout);
  Codec<T>::write(w, v);
  if (w.replaced_invalid()) return std::nullopt;
  return w.take();
}

// The same text as to_json, as a Text that nobody checks again.
template <Encodable T>
Text to_json_text(const T& v) {
  Writer w;
  Codec<T>::write(w, v);
  return w.take_text();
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
    return cv::unexpected(std::move(f.error));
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
    return cv::unexpected(std::move(f.error));
  }
}

}  // namespace cv::json
