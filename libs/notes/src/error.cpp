/*
 * Turns each NotesError case into its user-facing text and wraps core errors as the failed side of
 * a NotesResult.
 */
#include "cv/notes/error.hpp"

namespace cv::notes {

std::string NotesError::text() const {
  struct Visitor {
    std::string operator()(const Core& e) const { return e.error.text(); }
    std::string operator()(const Db& e) const { return "database error: " + e.error.message; }
    std::string operator()(const NotFound& e) const { return "note " + e.id + " not found"; }
    std::string operator()(const Empty&) const { return "note is empty"; }
    std::string operator()(const Picture& e) const { return e.message; }
    std::string operator()(const DiskFull&) const { return "the disk is full: the picture was not saved"; }
  };
  // No catch-all overload exists, so a new case added to the variant fails to compile until it
  // gets a text here.
  return std::visit(Visitor{}, variant());
}

cv::unexpected<NotesError> core_failure(core::CoreError e) {
  return cv::unexpected(NotesError(NotesError::Core{std::move(e)}));
}

}  // namespace cv::notes
