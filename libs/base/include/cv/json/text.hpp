// JSON text known to be exactly one value. Our writer makes it
// (Writer::take_text, to_json_text); text from anywhere else becomes one only
// through the checked parse. Whoever receives a Text therefore never checks
// it again: a command answer of several MiB is written once and handed on.
// (The writer copies a string's bytes as they are: that they are UTF-8 is
// the business of whoever made the string.)
#pragma once

#include <string>
#include <string_view>

#include "cv/json/value.hpp"

namespace cv::json {

class Writer;

class Text {
 public:
  // Text from elsewhere (a peer, a file, a test): accepted when it is one
  // JSON value with only white space around it, refused with the reader's
  // error (and its position) otherwise.
  static Result<Text> parse(std::string text);
  // The value null, the answer of a command without result.
  static Text null() { return Text("null"); }

  const std::string& str() const& noexcept { return text_; }
  std::string str() && noexcept { return std::move(text_); }

  friend bool operator==(const Text&, const Text&) = default;
  friend bool operator==(const Text& t, std::string_view s) { return t.text_ == s; }

 private:
  explicit Text(std::string text) : text_(std::move(text)) {}
  friend class Writer;

  std::string text_;
};

}  // namespace cv::json
