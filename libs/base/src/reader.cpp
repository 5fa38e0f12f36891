/*
 * Reads JSON by recursive descent straight from the text, with `pos_` as the only cursor. Callers
 * look at the next token with peek(), then read a value or walk a container: begin_object() and
 * next_key(), or begin_array() and has_next(), reading or skipping one value after each positive
 * answer. `need_comma_` holds one entry per open container. Any error throws ReadFailure through
 * fail(), so no method returns after a failure, and finish() checks that nothing follows the
 * value.
 */
#include "cv/json/reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "cv/json/writer.hpp"
#include "cv/utf8.hpp"

namespace cv::json {

namespace {

// Deeper documents than this are refused instead of exhausting the stack.
constexpr int kMaxDepth = 128;

// Whether a well-formed JSON number has a magnitude of 1 or more: its first
// non-zero digit stands at or left of the decimal point once the exponent is
// applied.
bool at_least_one(std::string_view number) {
  const auto e = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, e);
  const auto point = mantissa.find('.');
  const auto first = mantissa.find_first_of("123456789");
  // Only zeros in the mantissa: the value is zero whatever the exponent says.
  if (first == std::string_view::npos) return false;
  const auto int_end = point == std::string_view::npos ? mantissa.size() : point;
  // Decimal position of the first significant digit: 0 for the units, 1 for
  // the tens, -1 for the tenths.
  std::int64_t order = first < int_end ? static_cast<std::int64_t>(int_end - first - 1)
                                       : -static_cast<std::int64_t>(first - int_end);
  if (e != std::string_view::npos) {
    std::string_view exp = number.substr(e + 1);
    const bool minus = !exp.empty() && exp.front() == '-';
    if (!exp.empty() && (exp.front() == '-' || exp.front() == '+')) exp.remove_prefix(1);
    // Saturates: an exponent of a hundred digits is still just very large.
    std::int64_t value = 0;
    for (char c : exp) value = std::min<std::int64_t>(value * 10 + (c - '0'), 1'000'000'000);
    // For "0.05e2" the first digit has order -2 and the exponent lifts it to 0, so the value, 5,
    // is at least one.
    order += minus ? -value : value;
  }
  return order >= 0;
}

}  // namespace

Position Reader::position() const {
  Position p;
  // Counts from the start of the text, which is only paid for when a read fails. Columns count
  // bytes, not characters. Callers usually step past the offending byte before failing, so its
  // column comes out counted from 1.
  for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++p.line;
      p.column = 0;
    } else {
      ++p.column;
    }
  }
  return p;
}

void Reader::fail(std::string message) {
  throw ReadFailure{Error(std::move(message), with_positions_ ? std::optional(position()) : std::nullopt)};
}

void Reader::invalid_value(std::string_view found, std::string_view expected) {
  fail("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

void Reader::invalid_type(std::string_view expected) {
  // Reading the found value can fail by itself; a malformed value is then reported as such and not
  // as a wrong type.
  const std::string found = describe_and_consume();
  fail("invalid type: " + found + ", expected " + std::string(expected));
}

void Reader::skip_ws() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

char Reader::next_char() { return text_[pos_++]; }

Reader::Token Reader::peek() {
  skip_ws();
  if (at_end()) return Token::End;
  // Judges by the first byte alone and consumes only white space. "nope" counts as Null and fails
  // later in parse_literal(); a byte that starts no value counts as Number, so that parse_number()
  // reports it.
  switch (text_[pos_]) {
    case 'n': return Token::Null;
    case 't':
    case 'f': return Token::Bool;
    case '"': return Token::String;
    case '[': return Token::Array;
    case '{': return Token::Object;
    default: return Token::Number;
  }
}

void Reader::enter() {
  // Counts open containers, so 128 nested levels pass and the next one fails. skip_value()
  // recurses once per level and relies on this bound.
  if (++depth_ > kMaxDepth) fail("recursion limit exceeded");
}

void Reader::parse_literal(std::string_view word) {
  // What follows the word is not looked at: in "nullx" the "x" is left for the next structural
  // check to refuse.
  for (char expected : word) {
    if (at_end()) fail("EOF while parsing a value");
    if (next_char() != expected) fail("expected ident");
  }
}

Reader::Number Reader::parse_number() {
  skip_ws();
  const std::size_t start = pos_;
  Number n;
  if (!at_end() && text_[pos_] == '-') {
    n.negative = true;
    ++pos_;
  }
  if (at_end()) fail("EOF while parsing a value");
  // A leading zero must stand alone: "0" and "0.5" pass, "01" is refused.
  if (text_[pos_] == '0') {
    ++pos_;
    if (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') fail("invalid number");
  } else if (text_[pos_] >= '1' && text_[pos_] <= '9') {
    while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
  } else {
    ++pos_;
    fail(n.negative ? "invalid number" : "expected value");
  }
  bool fraction = false;
  if (!at_end() && text_[pos_] == '.') {
    fraction = true;
    ++pos_;
    if (at_end() || text_[pos_] < '0' || text_[pos_] > '9') fail("invalid number");
    while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
  }
  if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    // An exponent alone also rules out an integer: "1e3" is a float here and read_i64() refuses
    // it, whole as it is.
    fraction = true;
    ++pos_;
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (at_end() || text_[pos_] < '0' || text_[pos_] > '9') fail("invalid number");
    while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
  }
  n.text = text_.substr(start, pos_ - start);
  const char* digits = n.text.data() + (n.negative ? 1 : 0);
  const char* end = n.text.data() + n.text.size();
  if (!fraction) {
    // The magnitude is parsed without its sign, so the whole unsigned range fits. A negative
    // number may reach 2^63, the magnitude of the smallest int64; "-9223372036854775809" is one
    // beyond and counts as a float.
    auto [p, ec] = std::from_chars(digits, end, n.magnitude);
    // A whole number beyond 64 bits is read as a float, as JSON readers do.
    n.is_integer = ec == std::errc() && p == end &&
                   (!n.negative ||
                    n.magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1);
  }
  // from_chars leaves the value alone when it is beyond the double range: a
  // number that large is an error (never 0.0), one too small for a double is
  // zero with its sign.
  if (std::from_chars(n.text.data(), end, n.as_double).ec == std::errc::result_out_of_range) {
    // The same error code covers both ends of the range, so the text decides: "1e400" fails and
    // "1e-400" becomes 0.0.
    if (at_least_one(n.text)) fail("number out of range");
    n.as_double = n.negative ? -0.0 : 0.0;
  }
  return n;
}

// Checks one multi-byte UTF-8 sequence, refusing malformed, overlong and
// surrogate encodings, so every string handed on is valid UTF-8; copies it to
// `out` unless that is null.
void Reader::append_utf8_sequence(std::string* out) {
  const int n = utf8::sequence_length(text_, pos_);
  // The text stops inside the sequence, so the position reported is the end of the input.
  if (n < 0) {
    pos_ = text_.size();
    fail("EOF while parsing a string");
  }
  if (n == 0) {
    ++pos_;
    fail("invalid unicode code point");
  }
  if (out != nullptr) out->append(text_.substr(pos_, static_cast<std::size_t>(n)));
  pos_ += static_cast<std::size_t>(n);
}

std::string Reader::parse_string_body() {
  std::string out;
  scan_string_body(&out);
  return out;
}

void Reader::scan_string_body(std::string* out) {
  // The opening quote is consumed.
  auto hex4 = [&]() -> std::uint32_t {
    // Digits are consumed one by one, so a failure points at the first bad one.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) fail("EOF while parsing a string");
      const char c = next_char();
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else fail("invalid escape");
    }
    return v;
  };
  const auto put = [out](char c) {
    if (out != nullptr) *out += c;
  };
  while (true) {
    // Characters that need no care are copied a run at a time: a picture
    // argument is megabytes of them.
    std::size_t run = pos_;
    while (run < text_.size()) {
      const auto b = static_cast<unsigned char>(text_[run]);
      if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
      ++run;
    }
    // With a null `out` the same checks run and nothing is stored, which is how skip_value()
    // passes over strings.
    if (out != nullptr) out->append(text_, pos_, run - pos_);
    pos_ = run;
    if (at_end()) fail("EOF while parsing a string");
    const char c = next_char();
    if (c == '"') return;
    if (static_cast<unsigned char>(c) < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (static_cast<unsigned char>(c) >= 0x80) {
      // Steps back to the lead byte, as the sequence check must see the whole sequence.
      --pos_;
      append_utf8_sequence(out);
      continue;
    }
    if (c != '\\') {
      put(c);
      continue;
    }
    if (at_end()) fail("EOF while parsing a string");
    switch (next_char()) {
      case '"': put('"'); break;
      case '\\': put('\\'); break;
      case '/': put('/'); break;
      case 'b': put('\b'); break;
      case 'f': put('\f'); break;
      case 'n': put('\n'); break;
      case 'r': put('\r'); break;
      case 't': put('\t'); break;
      case 'u': {
        std::uint32_t cp = hex4();
        // A low surrogate is valid only as the second half of a pair, which is read below.
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
            fail("unexpected end of hex escape");
          pos_ += 2;
          const std::uint32_t low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
          // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out != nullptr) utf8::append(*out, static_cast<char32_t>(cp));
        break;
      }
      default: fail("invalid escape");
    }
  }
}

std::string Reader::describe_and_consume() {
  // Scalars are consumed, so the error position lies after them; for a sequence or map the cursor
  // stays at the opening bracket.
  switch (peek()) {
    case Token::End: fail("EOF while parsing a value");
    case Token::Null: parse_literal("null"); return "null";
    case Token::Bool: {
      const bool v = read_bool();
      return v ? "boolean `true`" : "boolean `false`";
    }
    case Token::String: {
      ++pos_;
      std::string found = "string ";
      // Escaped again, so quotes and control characters in the input cannot break up the message.
      append_escaped(found, parse_string_body());
      return found;
    }
    case Token::Array: return "sequence";
    case Token::Object: return "map";
    case Token::Number: {
      const Number n = parse_number();
      if (n.is_integer) return "integer `" + std::string(n.text) + "`";
      return "floating point `" + format_f64(n.as_double) + "`";
    }
  }
  return "value";
}

bool Reader::read_bool() {
  if (peek() != Token::Bool) invalid_type("a boolean");
  if (text_[pos_] == 't') {
    parse_literal("true");
    return true;
  }
  parse_literal("false");
  return false;
}

std::int64_t Reader::read_i64(std::string_view expected, std::int64_t min, std::int64_t max) {
  if (peek() != Token::Number) invalid_type(expected);
  const Number n = parse_number();
  // A whole number too large for 64 bits lands here as well and is reported as a floating point.
  if (!n.is_integer)
    fail("invalid type: floating point `" + format_f64(n.as_double) + "`, expected " + std::string(expected));
  // In range of i64 by construction when negative; positive may exceed it.
  const bool fits = n.negative ? n.magnitude <= static_cast<std::uint64_t>(-(min + 1)) + 1
                               : n.magnitude <= static_cast<std::uint64_t>(max);
  // The lower bound is compared as a magnitude without negating `min`, which would overflow for
  // the smallest int64. With a `min` of -128 the limit is 127 + 1 = 128, so -128 fits and -129
  // does not.
  if (!fits) invalid_value("integer `" + std::string(n.text) + "`", expected);
  // Negated in unsigned arithmetic, where 2^63 wraps cleanly to the smallest int64.
  return n.negative ? static_cast<std::int64_t>(0 - n.magnitude) : static_cast<std::int64_t>(n.magnitude);
}

std::uint64_t Reader::read_u64(std::string_view expected, std::uint64_t max) {
  if (peek() != Token::Number) invalid_type(expected);
  const Number n = parse_number();
  if (!n.is_integer)
    fail("invalid type: floating point `" + format_f64(n.as_double) + "`, expected " + std::string(expected));
  // "-0" is accepted as 0; any other negative number is refused.
  if ((n.negative && n.magnitude != 0) || n.magnitude > max)
    invalid_value("integer `" + std::string(n.text) + "`", expected);
  return n.magnitude;
}

double Reader::read_f64(std::string_view expected) {
  if (peek() != Token::Number) invalid_type(expected);
  // Integers are accepted too, as parse_number() fills `as_double` for every number.
  return parse_number().as_double;
}

std::string Reader::read_string(std::string_view expected) {
  if (peek() != Token::String) invalid_type(expected);
  ++pos_;
  return parse_string_body();
}

void Reader::read_null(std::string_view expected) {
  if (peek() != Token::Null) invalid_type(expected);
  parse_literal("null");
}

bool Reader::take_null() {
  // On false only white space has been consumed, so the caller can go on to read the value itself.
  if (peek() != Token::Null) return false;
  parse_literal("null");
  return true;
}

void Reader::begin_object(std::string_view expected) {
  if (peek() != Token::Object) invalid_type(expected);
  // Entered before the bracket is consumed, so a depth error points just before it.
  enter();
  ++pos_;
  // No comma may precede the first member; next_key() sets this entry once a member has begun.
  need_comma_.push_back(false);
}

std::optional<std::string> Reader::next_key() {
  skip_ws();
  if (at_end()) fail("EOF while parsing an object");
  // Closing drops this container's entry, so the enclosing container's comma state is on top
  // again. After nullopt the object is over and next_key() must not be called for it again.
  if (text_[pos_] == '}') {
    ++pos_;
    need_comma_.pop_back();
    leave();
    return std::nullopt;
  }
  if (need_comma_.back()) {
    if (text_[pos_] != ',') {
      ++pos_;
      fail("expected `,` or `}`");
    }
    ++pos_;
    skip_ws();
    if (at_end()) fail("EOF while parsing an object");
    // Looked for separately, so that `{"a":1,}` is reported as a trailing comma and not as a bad
    // key.
    if (text_[pos_] == '}') {
      ++pos_;
      fail("trailing comma");
    }
  }
  need_comma_.back() = true;
  if (text_[pos_] != '"') {
    ++pos_;
    fail("key must be a string");
  }
  ++pos_;
  std::string key = parse_string_body();
  skip_ws();
  if (at_end()) fail("EOF while parsing an object");
  if (text_[pos_] != ':') {
    ++pos_;
    fail("expected `:`");
  }
  ++pos_;
  skip_ws();
  // The cursor now stands on the first byte of the value, which the caller must read or skip
  // before asking for the next key.
  if (at_end()) fail("EOF while parsing a value");
  return key;
}

void Reader::begin_array(std::string_view expected) {
  if (peek() != Token::Array) invalid_type(expected);
  enter();
  ++pos_;
  need_comma_.push_back(false);
}

bool Reader::has_next() {
  skip_ws();
  if (at_end()) fail("EOF while parsing a list");
  // Ends the array as next_key() ends an object: on false the container is closed and its comma
  // entry gone.
  if (text_[pos_] == ']') {
    ++pos_;
    need_comma_.pop_back();
    leave();
    return false;
  }
  if (need_comma_.back()) {
    if (text_[pos_] != ',') {
      ++pos_;
      fail("expected `,` or `]`");
    }
    ++pos_;
    skip_ws();
    if (at_end()) fail("EOF while parsing a list");
    if (text_[pos_] == ']') {
      ++pos_;
      fail("trailing comma");
    }
  }
  // Set before the element is read, so the next call insists on a comma or the closing bracket.
  need_comma_.back() = true;
  return true;
}

std::string_view Reader::skip_value() {
  skip_ws();
  // Taken after the white space, so the span begins at the value's first byte and ends right after
  // its last.
  const std::size_t start = pos_;
  switch (peek()) {
    case Token::End: fail("EOF while parsing a value");
    case Token::Null: parse_literal("null"); break;
    case Token::Bool: read_bool(); break;
    case Token::String:
      ++pos_;
      scan_string_body(nullptr);  // checked, not kept: the caller has the span
      break;
    case Token::Number: parse_number(); break;
    case Token::Array:
      begin_array("a sequence");
      while (has_next()) skip_value();
      break;
    case Token::Object:
      begin_object("a map");
      while (next_key()) skip_value();
      break;
  }
  // A view into the input, not a copy: usable only as long as the text being read.
  return text_.substr(start, pos_ - start);
}

void Reader::finish() {
  skip_ws();
  // White space after the value is fine; anything else, a second value included, is an error.
  if (!at_end()) {
    ++pos_;
    fail("trailing characters");
  }
}

}  // namespace cv::json
