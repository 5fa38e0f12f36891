// The one error type of the notes library.
#pragma once

#include <string>
#include <variant>

#include "cv/core/error.hpp"
#include "cv/expected.hpp"
#include "cv/variant_error.hpp"

namespace cv::notes {

struct NotesErrorCases {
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
  // A picture could not be written because the disk (or the user's quota) is full.
  struct DiskFull {};
};

class NotesError : public NotesErrorCases,
                   public VariantError<NotesErrorCases::Core, NotesErrorCases::Db, NotesErrorCases::NotFound,
                                       NotesErrorCases::Empty, NotesErrorCases::Picture, NotesErrorCases::DiskFull> {
 public:
  using VariantError::VariantError;

  // The CoreError's own text, "database error: {}", "note {} not found",
  // "note is empty", the picture's message alone, or "the disk is full: the
  // picture was not saved".
  std::string text() const;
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
