// The pull reader: its error texts are stable and meaningful to users and
// peers ("invalid type: string \"x\", expected a boolean", "missing field
// `token`", "trailing characters"), each followed by " at line L column C"
// when the input was text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/json/value.hpp"

namespace cv::json {

// Internal control flow of a read; never leaves this layer (from_json and
// from_value turn it into an Error).
struct ReadFailure {
  Error error;
};

class Reader {
 public:
  enum class Token { Null, Bool, Number, String, Array, Object, End };

  // `with_positions` false reads a document that was not text the user
  // wrote (a decoded argument): errors then carry no line and column.
  explicit Reader(std::string_view text, bool with_positions = true) : text_(text), with_positions_(with_positions) {}

  Token peek();

  // Each read checks the JSON type and fails with "invalid type: {found},
  // expected {expected}"; integers outside the range fail with
  // "invalid value: integer `{}`, expected {expected}".
  bool read_bool();
  std::int64_t read_i64(std::string_view expected, std::int64_t min, std::int64_t max);
  std::uint64_t read_u64(std::string_view expected, std::uint64_t max);
  double read_f64(std::string_view expected);
  std::string read_string(std::string_view expected = "a string");
  void read_null(std::string_view expected);
  // True when the next value is null; consumes it.
  bool take_null();

  // Objects: begin, then next_key until it returns nothing.
  void begin_object(std::string_view expected);
  std::optional<std::string> next_key();
  // Arrays: begin, then has_next before each element.
  void begin_array(std::string_view expected);
  bool has_next();

  // Where the reader stands. A caller that reads several values on and
  // wants to go on past one whose typed read failed marks the place before
  // it, rewinds there after the failure and skips the value.
  struct Mark {
    std::size_t pos;
    int depth;
    std::size_t open;
  };
  Mark mark() const { return {pos_, depth_, need_comma_.size()}; }
  void rewind(const Mark& m) {
    pos_ = m.pos;
    depth_ = m.depth;
    need_comma_.resize(m.open);
  }

  // Reads past one well-formed value of any kind and returns its text.
  std::string_view skip_value();
  // After the top-level value: only white space may follow.
  void finish();

  [[noreturn]] void fail(std::string message);
  [[noreturn]] void invalid_type(std::string_view expected);
  [[noreturn]] void invalid_value(std::string_view found, std::string_view expected);

 private:
  struct Number {
    bool is_integer = false;
    bool negative = false;
    std::uint64_t magnitude = 0;
    double as_double = 0;
    std::string_view text;
  };
  void skip_ws();
  char next_char();
  bool at_end() const { return pos_ >= text_.size(); }
  Number parse_number();
  std::string parse_string_body();
  // Reads a string's body after its opening quote, its decoded text into `out` unless null.
  void scan_string_body(std::string* out);
  void append_utf8_sequence(std::string* out);
  void parse_literal(std::string_view word);
  std::string describe_and_consume();
  void enter();
  void leave() { --depth_; }
  Position position() const;

  std::string_view text_;
  std::size_t pos_ = 0;
  bool with_positions_;
  int depth_ = 0;
  // One flag per open container: does the next element need a comma first?
  std::vector<bool> need_comma_;
};

}  // namespace cv::json
