// The compact writer with the fixed rules every record is written by: keys in
// declaration order, every key always present, null for a missing value,
// shortest round-trip floats that keep a fractional part, standard escaping.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>

#include "cv/json/text.hpp"
#include "cv/json/value.hpp"

namespace cv::json {

// Shortest decimal text that reads back to the same value, in plain notation
// with a fractional part ("50.0") or in exponent notation for very large and
// very small magnitudes ("1e16", "1.5e-7"). Not finite → "null".
std::string format_f64(double v);
std::string format_f32(float v);

class Writer {
 public:
  // Compact: no white space at all. Indented: one member or element per
  // line, two spaces per level, ": " after a key; empty containers stay "{}"
  // and "[]".
  enum class Layout { Compact, Indented };
  Writer() = default;
  explicit Writer(Layout layout) : indented_(layout == Layout::Indented) {}

  void null() {
    comma();
    out_ += "null";
  }
  void boolean(bool v) {
    comma();
    out_ += v ? "true" : "false";
  }
  void integer(std::int64_t v);
  void integer(std::uint64_t v);
  void number(double v) {
    comma();
    out_ += format_f64(v);
  }
  void number(float v) {
    comma();
    out_ += format_f32(v);
  }
  void string(std::string_view v);
  void key(std::string_view k);
  void begin_object() {
    comma();
    out_ += '{';
    fresh_ = true;
    ++open_;
  }
  void end_object() { close('}'); }
  void begin_array() {
    comma();
    out_ += '[';
    fresh_ = true;
    ++open_;
  }
  void end_array() { close(']'); }
  // An untyped document, written under the same rules as records.
  void value(const Value& v);

  std::string take() { return std::move(out_); }
  // The one whole value written, as text nobody needs to check again.
  Text take_text() {
    assert(open_ == 0 && !after_key_ && !out_.empty() && "the writer holds one whole value");
    return Text(std::move(out_));
  }
  const std::string& text() const { return out_; }
  // Whether a string or key was not UTF-8, so that U+FFFD stands in the text
  // for some of its bytes.
  bool replaced_invalid() const { return replaced_; }

 private:
  void comma() {
    if (!fresh_ && !after_key_ && !out_.empty()) out_ += ',';
    if (indented_ && !after_key_ && open_ > 0) line_break(open_);
    fresh_ = false;
    after_key_ = false;
  }
  void close(char bracket) {
    --open_;
    if (indented_ && !fresh_) line_break(open_);
    out_ += bracket;
    fresh_ = false;
  }
  void line_break(int level) {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(level) * 2, ' ');
  }
  bool indented_ = false;
  bool replaced_ = false;
  std::string out_;
  bool fresh_ = true;
  bool after_key_ = false;
  int open_ = 0;  // objects and arrays begun and not yet ended
};

// Appends a JSON string literal with the standard escapes to `out`. Bytes
// that are not UTF-8 are written as U+FFFD, one for each ill-formed part, as
// the reader takes only UTF-8; the answer says whether that happened.
bool append_escaped(std::string& out, std::string_view s);

}  // namespace cv::json
