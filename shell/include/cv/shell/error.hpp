// The one error type of the shell layer.
#pragma once

#include <string>

#include "cv/expected.hpp"

namespace cv::shell {

enum class ErrorKind {
  window_missing,       // no window has that label
  window_exists,        // a window with that label was already created
  tray_missing,         // no tray icon has that id
  tray_exists,          // a tray icon with that id was already created
  invalid_json,         // a payload or answer was not JSON text
  invalid_argument,     // a value the caller passed is malformed
  url_refused,          // the URL opener only hands out http, https, mailto and tel
  shortcut_refused,     // the accelerator is not understood or the combination is taken
  shortcut_missing,     // unregistering an accelerator that was never registered
  service_unavailable,  // the service was not assembled into this shell
  stopped,              // the event loop has ended; nothing more runs on the UI thread
  io,                   // a file or socket operation failed
  platform,             // the toolkit or the system refused the operation
};

struct Error {
  ErrorKind kind;
  std::string detail;  // what failed: the label, id, URL, accelerator or the system's own text

  // One line for the user and the log, e.g. "window main not found".
  std::string text() const;
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T = void>
using Result = cv::expected<T, Error>;

inline cv::unexpected<Error> fail(ErrorKind kind, std::string detail) {
  return cv::unexpected(Error{kind, std::move(detail)});
}

}  // namespace cv::shell
