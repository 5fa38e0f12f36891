// The one error type of the notes library.
#pragma once

#include <string>
#include <variant>

#include "cv/core/error.hpp"
#include "cv/expected.hpp"

namespace cv::notes {

class NotesError {
 public:
  struct Core {
    core::CoreError error;
  };
  struct Db {
    core::SqliteError error;
  };
  struct NotFound {
    std::string id;
  };
  struct Empty {};
  // A picture refused or failed, with the text the user sees.
  struct Picture {
    std::string message;
  };

  using Variant = std::variant<Core, Db, NotFound, Empty, Picture>;

  NotesError(Core v) : v_(std::move(v)) {}  // NOLINT: implicit by design, like the variants it wraps
  NotesError(Db v) : v_(std::move(v)) {}
  NotesError(NotFound v) : v_(std::move(v)) {}
  NotesError(Empty v) : v_(v) {}
  NotesError(Picture v) : v_(std::move(v)) {}

  const Variant& variant() const { return v_; }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(v_);
  }
  template <class V>
  const V* get() const {
    return std::get_if<V>(&v_);
  }

  // The CoreError's own text, "database error: {}", "note {} not found",
  // "note is empty" or the picture's message alone.
  std::string text() const;

 private:
  Variant v_;
};

template <class T>
using NotesResult = cv::expected<T, NotesError>;

inline cv::unexpected<NotesError> db_failure(core::SqliteError e) {
  return cv::unexpected(NotesError(NotesError::Db{std::move(e)}));
}
// Out of line: g++ 12 at -O3 misreads the nested variants when this is inlined.
cv::unexpected<NotesError> core_failure(core::CoreError e);
inline cv::unexpected<NotesError> picture_failure(std::string message) {
  return cv::unexpected(NotesError(NotesError::Picture{std::move(message)}));
}

}  // namespace cv::notes
