// Reading members of the tools' JSON documents, where a member of the wrong
// type counts as missing.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "cv/json/value.hpp"

namespace cv::ai_usage::detail {

// The member `key` of an object; null when `v` is null, not an object or has no such member.
inline const json::Value* member(const json::Value* v, std::string_view key) {
  if (v == nullptr || !v->is_object()) return nullptr;
  const auto it = v->find(key);
  return it != v->end() ? &*it : nullptr;
}

inline const json::Value* member(const json::Value& v, std::string_view key) { return member(&v, key); }

inline bool is_object(const json::Value* v) { return v != nullptr && v->is_object(); }

inline const std::string* string_of(const json::Value* v) {
  return v != nullptr && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

// A whole number of the document, signed or unsigned, within the signed
// 64-bit range. A number written with a fraction or an exponent (300.0,
// 1.7e12) is not one.
inline std::optional<std::int64_t> integer_of(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

// Any number of the document as a double.
inline std::optional<double> number_of(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

}  // namespace cv::ai_usage::detail
