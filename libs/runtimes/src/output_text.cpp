/*
 * Turns the raw output of command-line tools into short messages and progress figures. The
 * trimming helpers serve a line splitter, from which last_lines takes a plain tail and
 * failure_text a tail headed by the first line that reports an error. Separately, two parsers
 * search a line from its right end and return a percentage, or nothing when no usable figure is
 * found. No state is kept between calls; the internal line lists are views into the caller's text,
 * so results are copied into new strings before returning.
 */
#include "cv/runtimes/output_text.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <utility>
#include <vector>

namespace cv::runtimes {

namespace {
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
}

std::string_view trim_end(std::string_view s) {
  const std::size_t end = s.find_last_not_of(kWhiteSpace);
  return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

std::string_view trim(std::string_view s) {
  s = trim_end(s);
  const std::size_t start = s.find_first_not_of(kWhiteSpace);
  return start == std::string_view::npos ? std::string_view{} : s.substr(start);
}

namespace {

// The non-blank lines of a text, each without its trailing white space.
std::vector<std::string_view> non_blank_lines(std::string_view text) {
  std::vector<std::string_view> kept;
  while (true) {
    // A lone carriage return ends a line too, so a progress line redrawn in place counts as
    // several lines. The empty piece inside "\r\n" is dropped as blank.
    const std::size_t brk = text.find_first_of("\r\n");
    const std::string_view piece = trim_end(text.substr(0, brk));
    if (!trim(piece).empty()) kept.push_back(piece);
    if (brk == std::string_view::npos) break;
    text.remove_prefix(brk + 1);
  }
  return kept;
}

}  // namespace

std::string last_lines(std::string_view text, std::size_t n) {
  const std::vector<std::string_view> kept = non_blank_lines(text);
  // Guards the unsigned subtraction: with 3 lines and n = 6 it would wrap, so everything is kept
  // from index 0.
  const std::size_t from = kept.size() > n ? kept.size() - n : 0;
  std::string out;
  for (std::size_t i = from; i < kept.size(); ++i) {
    if (i != from) out += '\n';
    out += kept[i];
  }
  return out;
}

namespace {

// Ignores the case of `text` but not of `word`, which must be given in lower case. The character
// after the word may not be a letter: "Error: x" and "error[1]" match "error", "errors" does not.
bool starts_with_word(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
  return text.size() == word.size() || !std::isalpha(static_cast<unsigned char>(text[word.size()]));
}

bool says_error(std::string_view line) {
  line = trim(line);
  const auto either = [](std::string_view t) { return starts_with_word(t, "error") || starts_with_word(t, "fatal"); };
  if (either(line)) return true;
  const std::size_t space = line.find(' ');
  // The second word counts as well, for tools that put their own name first, as in "mise ERROR
  // ...".
  return space != std::string_view::npos && either(trim(line.substr(space + 1)));
}

bool starts_backtrace(std::string_view line) {
  line = trim(line);
  return line.starts_with("stack backtrace:") || line.starts_with("Stack backtrace:") || line == "Backtrace:";
}

}  // namespace

// Returns at most n lines: the first error line, then the last of the others that precede any
// backtrace. With n = 3 and the lines a, "error: x", b, c, d, the result is "error: x", c, d; the
// error is moved to the front so that the cut cannot lose it.
std::string failure_text(std::string_view text, std::size_t n) {
  const std::vector<std::string_view> all = non_blank_lines(text);
  // The two streams arrive side by side: the error line may come after a backtrace on the other.
  std::optional<std::string_view> error;
  for (const auto line : all) {
    if (says_error(line)) {
      error = line;
      break;
    }
  }
  std::vector<std::string_view> rest;
  for (const auto line : all) {
    if (starts_backtrace(line)) break;
    // Compares addresses, not text, so just the chosen line is left out and a later line with the
    // same words stays.
    if (!error || line.data() != error->data()) rest.push_back(line);
  }
  std::vector<std::string_view> shown;
  if (error && n > 0) shown.push_back(*error);
  // Cannot wrap: `shown` holds a line at this point only if n is at least 1.
  const std::size_t room = n - shown.size();
  for (std::size_t i = rest.size() > room ? rest.size() - room : 0; i < rest.size(); ++i) shown.push_back(rest[i]);
  std::string out;
  for (const auto line : shown) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

namespace {

// The number that ends `text` (after trailing blanks), and what is before it.
std::optional<std::pair<double, std::string_view>> number_at_end(std::string_view text) {
  text = trim_end(text);
  std::size_t start = text.size();
  while (start > 0 && ((text[start - 1] >= '0' && text[start - 1] <= '9') || text[start - 1] == '.')) --start;
  const std::string_view number = text.substr(start);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The whole run must parse: "1.2.3" stops at its second dot and is refused, as is a lone ".".
  if (number.empty() || ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
  return std::pair{value, text.substr(0, start)};
}

// The unit that ends `text` (after trailing blanks), as a factor, and what is before it.
std::optional<std::pair<double, std::string_view>> unit_at_end(std::string_view text) {
  // Order matters, since the first match wins: "B" ends every other unit, so it must come last or
  // "5 MB" would be read with factor 1.
  static constexpr std::array<std::pair<std::string_view, double>, 8> kUnits = {{{"KiB", 1024.0},
                                                                                 {"MiB", 1024.0 * 1024},
                                                                                 {"GiB", 1024.0 * 1024 * 1024},
                                                                                 {"kB", 1e3},
                                                                                 {"KB", 1e3},
                                                                                 {"MB", 1e6},
                                                                                 {"GB", 1e9},
                                                                                 {"B", 1.0}}};
  text = trim_end(text);
  for (const auto& [unit, factor] : kUnits)
    if (text.ends_with(unit)) return std::pair{factor, text.substr(0, text.size() - unit.size())};
  return std::nullopt;
}

}  // namespace

// Reads "done/total" and returns its percentage. In "12.3/45.6 MB" the left number borrows the
// right one's unit, giving about 27; in "512 KiB / 2 MiB" each has its own, giving 25. Slashes are
// tried from the right, so one in a later path or address is passed over when no size follows it.
std::optional<float> parse_byte_progress(std::string_view line) {
  for (std::size_t slash = line.rfind('/'); slash != std::string_view::npos && slash > 0;
       slash = line.rfind('/', slash - 1)) {
    // After the slash: a number and its unit, which ends the word.
    std::string_view after = line.substr(slash + 1);
    // The search gives npos when nothing but blanks follows; the minimum keeps the removal within
    // the view.
    after.remove_prefix(std::min(after.find_first_not_of(' '), after.size()));
    std::size_t digits = 0;
    while (digits < after.size() && ((after[digits] >= '0' && after[digits] <= '9') || after[digits] == '.')) ++digits;
    std::size_t unit_end = digits;
    while (unit_end < after.size() && after[unit_end] == ' ') ++unit_end;
    std::size_t letters = unit_end;
    while (letters < after.size() && std::isalpha(static_cast<unsigned char>(after[letters]))) ++letters;
    const auto total_unit = unit_at_end(after.substr(0, letters));
    const auto total = number_at_end(after.substr(0, digits));
    // The size comparison demands that the letters be exactly a unit: "5 xMB" leaves "5 x", three
    // characters against one digit, and is skipped.
    if (!total || !total_unit || letters == unit_end || trim(total_unit->second).size() != digits) continue;
    // Before the slash: a number, with or without a unit of its own.
    std::string_view before = line.substr(0, slash);
    double done_factor = total_unit->first;
    if (const auto unit = unit_at_end(before)) {
      done_factor = unit->first;
      before = unit->second;
    }
    const auto done = number_at_end(before);
    if (!done) continue;
    const double done_bytes = done->first * done_factor;
    const double total_bytes = total->first * total_unit->first;
    // A well-formed pair with impossible values ends the search instead of moving on to an earlier
    // slash. The total is checked first, which also rules out a division by zero.
    if (!(total_bytes > 0) || done_bytes > total_bytes) return std::nullopt;
    return static_cast<float>(done_bytes / total_bytes * 100.0);
  }
  return std::nullopt;
}

// Looks at the last percent sign alone, allowing blanks before it: "10% then 42.5 %" gives 42.5.
// If that sign has no valid number, earlier ones are not tried.
std::optional<float> parse_percent(std::string_view line) {
  std::size_t end = line.rfind('%');
  if (end == std::string_view::npos) return std::nullopt;
  while (end > 0 && line[end - 1] == ' ') --end;
  std::size_t start = end;
  while (start > 0 && ((line[start - 1] >= '0' && line[start - 1] <= '9') || line[start - 1] == '.')) --start;
  const std::string_view number = line.substr(start, end - start);
  if (number.empty()) return std::nullopt;
  float value = 0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
  // A figure above 100 is refused, not clamped.
  if (!(value >= 0.0f && value <= 100.0f)) return std::nullopt;
  return value;
}

}  // namespace cv::runtimes
