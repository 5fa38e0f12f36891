// The TypeScript form of what the codecs write, made from the same descriptions (record.hpp),
// so that the pages' types cannot drift from the native records.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "cv/json/codec.hpp"

namespace cv::json {

template <class T>
concept HasTypeScriptForm = requires(TypeScript& ts) {
  { TypeScriptForm<T>::type(ts) } -> std::convertible_to<std::string>;
};

class TypeScript {
 public:
  // The expression for T's JSON form. Each record and enumeration it meets is declared once,
  // after the declarations it uses.
  template <class T>
  std::string type() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_void_v<U>) {
      return "null";
    } else if constexpr (HasTypeScriptForm<U>) {
      return TypeScriptForm<U>::type(*this);
    } else if constexpr (std::same_as<U, bool>) {
      return "boolean";
    } else if constexpr (std::is_floating_point_v<U>) {
      // A number that is not finite is written as null.
      return "number | null";
    } else if constexpr (std::is_arithmetic_v<U> && !std::same_as<U, char>) {
      return "number";
    } else if constexpr (std::same_as<U, std::string>) {
      return "string";
    } else if constexpr (std::same_as<U, Value>) {
      return "unknown";
    } else if constexpr (is_optional<U>::value) {
      std::string inner = type<typename U::value_type>();
      return inner.ends_with(" | null") ? inner : inner + " | null";
    } else if constexpr (is_vector<U>::value) {
      return element(type<typename U::value_type>()) + "[]";
    } else if constexpr (is_text_map<U>::value) {
      return "Record<string, " + type<typename U::mapped_type>() + ">";
    } else if constexpr (Record<U>) {
      return record<U>();
    } else if constexpr (TextEnum<U>) {
      return enumeration<U>();
    } else {
      static_assert(sizeof(U) == 0, "this type has no JSON form");
    }
  }

  // Declares `name` as `text` (a whole `export ...` declaration) once; a second type of the same
  // name is a fault, because the pages could not tell the two apart.
  // Answers false when `name` was already declared for `owner`.
  bool declare(std::string_view name, std::type_index owner, std::string text);

  // A record's members as interface lines, each `indent` deep: for forms that write a record's
  // members inside an object of their own. A member that may be left out when the pages send the
  // record (it takes its default) is optional; the native side always writes it.
  template <class R>
  std::string members(std::string_view indent) {
    std::string lines;
    std::apply(
        [&](const auto&... f) {
          ((lines += std::string(indent) + member(f.key) + (f.presence == Presence::Defaulted ? "?: " : ": ") +
                     type<std::remove_cvref_t<decltype(std::declval<R>().*(f.member))>>() + ";\n"),
           ...);
        },
        RecordTraits<R>::fields());
    return lines;
  }

  // Every declaration so far, in the order made, each followed by a blank line.
  const std::string& declarations() const { return text_; }

  // `"text"` with the escapes a TypeScript string literal needs.
  static std::string literal(std::string_view text);
  // A member name as it may stand in an interface: bare when it is an identifier.
  static std::string member(std::string_view key);

 private:
  template <class T>
  struct is_vector : std::false_type {};
  template <class T>
  struct is_vector<std::vector<T>> : std::true_type {};
  template <class T>
  struct is_text_map : std::false_type {};
  template <class T>
  struct is_text_map<std::map<std::string, T>> : std::true_type {};

  static std::string element(const std::string& type) {
    return type.find(' ') == std::string::npos ? type : "(" + type + ")";
  }

  template <class R>
  std::string record() {
    const std::string name(RecordTraits<R>::name);
    if (!reserve(name, typeid(R))) return name;
    std::string body = "export interface " + name + " {\n" + members<R>("  ") + "}\n";
    declare(name, typeid(R), std::move(body));
    return name;
  }

  template <class E>
  std::string enumeration() {
    const std::string name(EnumTraits<E>::name);
    if (!reserve(name, typeid(E))) return name;
    std::string body = "export type " + name + " =";
    const char* joiner = " ";
    for (const auto& [value, text] : EnumTraits<E>::texts) {
      body += joiner + literal(text);
      joiner = " | ";
    }
    body += ";\n";
    declare(name, typeid(E), std::move(body));
    return name;
  }

  // Marks `name` as taken by `owner` before its members are visited, so that a record met again
  // while its own members are described is named, not declared twice. False when it was taken.
  bool reserve(const std::string& name, std::type_index owner);

  std::map<std::string, std::type_index, std::less<>> owners_;
  std::set<std::string, std::less<>> written_;
  std::string text_;
};

}  // namespace cv::json
