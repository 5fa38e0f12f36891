// The short spellings each module's catalogue rows are written in (<module>/catalogue.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/catalogue.hpp"

namespace cv::app::catalogue_rows {

using K = ParamKind;
using M = CommandMode;
using std::optional;
using std::string;
using std::vector;

// Has no JSON form, so `type` stays null; the same holds for `state`.
inline constexpr ParamSpec handle{"app", K::Handle};
inline constexpr ParamSpec state{"state", K::State};
// Stores the address of type_of, which is called only when a TypeScript expression is wanted. The
// key is a view, so its text must outlive the row; a string literal does.
constexpr ParamSpec text(std::string_view key) { return {key, K::Text, type_of<string>}; }
// The optional is part of the type as well as the kind, so this never equals text() for the same
// key.
constexpr ParamSpec opt_text(std::string_view key) { return {key, K::OptText, type_of<optional<string>>}; }
constexpr ParamSpec boolean(std::string_view key) { return {key, K::Bool, type_of<bool>}; }
constexpr ParamSpec opt_bool(std::string_view key) { return {key, K::OptBool, type_of<optional<bool>>}; }
constexpr ParamSpec int64(std::string_view key) { return {key, K::Int64, type_of<std::int64_t>}; }
constexpr ParamSpec uint32(std::string_view key) { return {key, K::UInt32, type_of<std::uint32_t>}; }
constexpr ParamSpec opt_uint32(std::string_view key) { return {key, K::OptUInt32, type_of<optional<std::uint32_t>>}; }
constexpr ParamSpec opt_int64(std::string_view key) { return {key, K::OptInt64, type_of<optional<std::int64_t>>}; }
constexpr ParamSpec uint16(std::string_view key) { return {key, K::UInt16, type_of<std::uint16_t>}; }
// Two records share the kind Record, so only the type tells their rows apart.
template <class T>
constexpr ParamSpec record(std::string_view key) {
  return {key, K::Record, type_of<T>};
}
template <class T>
constexpr ParamSpec opt_record(std::string_view key) {
  return {key, K::OptRecord, type_of<optional<T>>};
}

// What a body answers on success; `nothing` for a bare success (the page sees null).
template <class T>
inline constexpr TypeOf answer = type_of<T>;
inline constexpr TypeOf nothing = type_of<void>;

// The payload type is deduced from the event constant, so a row cannot state another one. An
// Event<void> gives the same type as `nothing`.
template <class Payload>
EventSpec event(Event<Payload> e) {
  return {e.name, type_of<Payload>};
}

}  // namespace cv::app::catalogue_rows
