// Typed access to the key/value table `settings`, whose values are compact
// JSON text. Every operation runs on a connection the caller has locked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cv/core/error.hpp"
#include "cv/core/sqlite.hpp"
#include "cv/json/codec.hpp"
#include "cv/utf8.hpp"

namespace cv::core {

// The stored JSON text of a key, or none when the key is absent.
SqlResult<std::optional<std::string>> get_setting_text(Connection& c, std::string_view key);
// Inserts or replaces the JSON text of a key as given.
SqlResult<void> put_setting_text(Connection& c, std::string_view key, std::string_view json_text);
// Deleting an absent key is no error.
SqlResult<void> delete_setting(Connection& c, std::string_view key);

// Reads a key into T; a stored value of another shape is a Json error and
// the row is left as it is.
template <class T>
Result<std::optional<T>> get_setting(Connection& c, std::string_view key) {
  auto text = get_setting_text(c, key);
  if (!text) return db_error(text.error());
  if (!*text) return std::optional<T>();
  auto value = json::from_json<T>(**text);
  if (!value) return json_error(value.error());
  return std::optional<T>(std::move(*value));
}

// Writes a key as the compact JSON text of `value`. A value holding text
// that is not valid UTF-8 has no JSON form: that is a Json error, and nothing
// is stored.
template <class T>
Result<void> set_setting(Connection& c, std::string_view key, const T& value) {
  const auto text = json::to_json_exact(value);
  if (!text) return json_error(json::Error("invalid unicode code point in the value to write"));
  if (auto r = put_setting_text(c, key, *text); !r) return db_error(r.error());
  return {};
}

// Reads a key; when it is absent, stores `fallback` and returns it.
template <class T>
Result<T> get_setting_or_default(Connection& c, std::string_view key, const T& fallback = T{}) {
  auto stored = get_setting<T>(c, key);
  if (!stored) return cv::unexpected(stored.error());
  if (*stored) return std::move(**stored);
  if (auto r = set_setting(c, key, fallback); !r) return cv::unexpected(r.error());
  return fallback;
}

}  // namespace cv::core
