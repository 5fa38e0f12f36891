/*
 * Gets the message out of an exception and quotes it so that it stays on one line.
 */
#include "panic_text.hpp"

#include <cstdio>

namespace cv::rt::detail {

// Rethrowing reveals the type behind the exception_ptr, which must not be null.
std::optional<std::string> panic_message(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::nullopt;
  }
}

std::string with_message(const std::optional<std::string>& message) {
  if (!message) return "";
  std::string out = " with message \"";
  for (const char c : *message) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast keeps bytes from 0x80 up, as in UTF-8, from counting as negative; 0x1b becomes
        // a backslash and u{1b}.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace cv::rt::detail
