// How a record or an enumeration describes itself, once, for the codecs:
// CV_JSON_RECORD lists a record's members with their keys, CV_JSON_ENUM an
// enumeration's values with their texts.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace cv::json {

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

// A record described by CV_JSON_OBJECT_RECORD reads only from an object: what
// peers and services send has one form, and a sequence there is a fault.
template <class T>
concept ObjectOnlyRecord = Record<T> && requires {
  requires RecordTraits<T>::object_only;
};

// The TypeScript form of a type whose codec is its own (typescript.hpp): specialise with
// `static std::string type(TypeScript&)`, declaring what it needs and answering the expression.
class TypeScript;
template <class T>
struct TypeScriptForm;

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

}  // namespace cv::json

// Describes a record: CV_JSON_RECORD(LanguageInfo, field("pref", &LanguageInfo::pref), ...)
// A type in a namespace is described at global scope by its qualified name.
#define CV_JSON_RECORD(Type, ...)                                               \
  template <>                                                                   \
  struct cv::json::RecordTraits<Type> {                                         \
    static constexpr std::string_view name = cv::json::unqualified_name(#Type); \
    static constexpr auto fields() {                                            \
      using cv::json::field;                                                    \
      using cv::json::defaulted;                                                \
      return std::make_tuple(__VA_ARGS__);                                      \
    }                                                                           \
  }

// Like CV_JSON_RECORD, for a record that reads only from the object form.
#define CV_JSON_OBJECT_RECORD(Type, ...)                                        \
  template <>                                                                   \
  struct cv::json::RecordTraits<Type> {                                         \
    static constexpr std::string_view name = cv::json::unqualified_name(#Type); \
    static constexpr bool object_only = true;                                   \
    static constexpr auto fields() {                                            \
      using cv::json::field;                                                    \
      using cv::json::defaulted;                                                \
      return std::make_tuple(__VA_ARGS__);                                      \
    }                                                                           \
  }

// Describes an enumeration written as text: CV_JSON_ENUM(Kind, {Kind::A, "a"}, ...)
#define CV_JSON_ENUM(Type, ...)                                                 \
  template <>                                                                   \
  struct cv::json::EnumTraits<Type> {                                           \
    static constexpr std::string_view name = cv::json::unqualified_name(#Type); \
    static constexpr std::pair<Type, std::string_view> texts[] = {__VA_ARGS__}; \
  }
