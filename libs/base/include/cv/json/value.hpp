// Untyped JSON documents and the error every read and write reports.
//
// Untyped documents are `Value` (nlohmann's ordered_json keeps insertion
// order); typed records never go through it (see codec.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cv/expected.hpp"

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
using Result = cv::expected<T, Error>;

// Parses text into an untyped document, with the same error texts as typed reads.
Result<Value> parse(std::string_view text);

// Whether the text is exactly one JSON value with only white space around
// it: the reader's error (with its position) when it is not. Builds nothing.
Result<void> check(std::string_view text);

// Writes an untyped document compactly under the record rules.
std::string dump(const Value& v);

}  // namespace cv::json
