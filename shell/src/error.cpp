/*
 * Turns an Error into one line of text by its kind, with detail put in as the name, id or reason
 * the sentence needs.
 */
#include "cv/shell/error.hpp"

namespace cv::shell {

std::string Error::text() const {
  switch (kind) {
    case ErrorKind::window_missing: return "window " + detail + " not found";
    case ErrorKind::window_exists: return "a window labelled " + detail + " already exists";
    case ErrorKind::tray_missing: return "tray icon " + detail + " not found";
    case ErrorKind::tray_exists: return "a tray icon with id " + detail + " already exists";
    case ErrorKind::invalid_json: return "not JSON: " + detail;
    case ErrorKind::invalid_argument: return "invalid argument: " + detail;
    case ErrorKind::url_refused: return "refusing to open " + detail;
    case ErrorKind::shortcut_refused: return "cannot register shortcut " + detail;
    case ErrorKind::shortcut_missing: return "shortcut " + detail + " is not registered";
    case ErrorKind::service_unavailable: return "service " + detail + " is not available";
    // The one kind whose text leaves detail out.
    case ErrorKind::stopped: return "the event loop has ended";
    case ErrorKind::io: return "i/o error: " + detail;
    // Here detail is the whole message, so whoever creates the error must word it fully.
    case ErrorKind::platform: return detail;
  }
  // Reached only if kind holds a value that no case names; the switch has no default, so compilers
  // can warn when a new kind is left out.
  return detail;
}

}  // namespace cv::shell
