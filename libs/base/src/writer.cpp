#include "cv/json/writer.hpp"

#include <charconv>
#include <cmath>

#include "cv/utf8.hpp"

namespace cv::json {

namespace {

// Turns the shortest scientific form of a float ("d.ddde±x") into the plain
// or exponent notation of the record rules. `plain_limit` is the number of
// integer digits up to which plain notation is used (16 for f64, 13 for f32).
std::string pretty_float(const char* sci, std::size_t len, int plain_limit) {
  std::string_view s(sci, len);
  std::string out;
  if (s.front() == '-') {
    out += '-';
    s.remove_prefix(1);
  }
  const auto e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e))
    if (c != '.') digits += c;
  int exp10 = 0;
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp10);
  // value = digits × 10^k, kk = position of the decimal point after the first digit.
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;
  const int k = kk - length;
  if (0 <= k && kk <= plain_limit) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (0 < kk && kk <= plain_limit) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

template <class F>
std::string format_float(F v, int plain_limit) {
  if (!std::isfinite(v)) return "null";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return pretty_float(buf, static_cast<std::size_t>(res.ptr - buf), plain_limit);
}

}  // namespace

std::string format_f64(double v) { return format_float(v, 16); }
std::string format_f32(float v) { return format_float(v, 13); }

// ---------------------------------------------------------------- Writer

bool append_escaped(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  // The reader refuses strings that are not UTF-8, so what is not is never written: from the
  // first ill-formed byte on, the text is written decoded with U+FFFD in place of each
  // ill-formed part.
  std::string decoded;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) < 0x80) continue;
    const int n = utf8::sequence_length(s, i);
    if (n <= 0) {
      decoded = std::string(s.substr(0, i)) + utf8::decode_lossy(s.substr(i));
      s = decoded;
      break;
    }
    i += static_cast<std::size_t>(n) - 1;
  }
  // The characters that need no escape go in runs: a note's body is mostly such a run.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
  return !decoded.empty();
}

void Writer::integer(std::int64_t v) {
  comma();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::integer(std::uint64_t v) {
  comma();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::string(std::string_view v) {
  comma();
  replaced_ |= append_escaped(out_, v);
}

void Writer::key(std::string_view k) {
  comma();
  replaced_ |= append_escaped(out_, k);
  out_ += indented_ ? ": " : ":";
  after_key_ = true;
}

void Writer::value(const Value& v) {
  using T = Value::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded: null(); break;
    case T::boolean: boolean(v.get<bool>()); break;
    case T::number_integer: integer(v.get<std::int64_t>()); break;
    case T::number_unsigned: integer(v.get<std::uint64_t>()); break;
    case T::number_float: number(v.get<double>()); break;
    case T::string: string(v.get_ref<const std::string&>()); break;
    case T::array:
      begin_array();
      for (const auto& e : v) value(e);
      end_array();
      break;
    case T::object:
      begin_object();
      for (const auto& [k, e] : v.items()) {
        key(k);
        value(e);
      }
      end_object();
      break;
    case T::binary: null(); break;
  }
}

}  // namespace cv::json
