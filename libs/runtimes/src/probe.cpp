/*
 * Turns the text printed by a probe script into a ProbeEnv, and offers lookups on such data. The
 * parser cuts out the part between the start and end markers and passes it on line by line; each
 * line is a TAB-separated record whose first field selects what it fills in. Records are applied
 * in order, and a failure adds details to a tool only if that tool's own record came earlier.
 * Malformed or unknown records are skipped without an error.
 */
#include "cv/runtimes/probe.hpp"

#include <algorithm>
#include <charconv>

#include "cv/runtimes/output_text.hpp"

namespace cv::runtimes {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool in_version_run(char c) { return is_digit(c) || is_letter(c) || c == '+' || c == '-' || c == '.'; }

// Up to four TAB-separated fields; the fourth keeps any further TABs.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  // Stopping at three cuts leaves a failure's status and message together in the fourth field, to
  // be split later.
  while (fields.size() < 3) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) break;
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);
  return fields;
}

void read_line(ProbeEnv& out, std::string_view line, char separator) {
  const auto f = split_fields(line);
  if (f.size() < 2) return;
  if (f[0] == "PATH") {
    // A later PATH record replaces an earlier one instead of adding to it.
    out.path.clear();
    std::string_view rest = f[1];
    while (true) {
      const std::size_t sep = rest.find(separator);
      const std::string_view piece = rest.substr(0, sep);
      if (!piece.empty()) out.path.emplace_back(piece);
      if (sep == std::string_view::npos) break;
      rest.remove_prefix(sep + 1);
    }
  } else if (f[0] == "VAR") {
    out.vars[std::string(f[1])] = f.size() > 2 ? std::string(f[2]) : std::string();
  } else if (f[0] == "BIN") {
    if (f.size() < 3) return;
    out.tools[std::string(f[1])] = ProbeBin{std::string(f[2]), f.size() > 3 ? std::string(trim(f[3])) : std::string()};
  } else if (f[0] == "FAIL") {
    if (f.size() < 3) return;
    out.failures[std::string(f[1])] = std::string(f[2]);
    // A program that ended with an error: its status, then its own line saying why, in place of a version.
    const auto bin = out.tools.find(std::string(f[1]));
    // For the fields FAIL, node, exit, "127 TAB not found", the status becomes 127 and the error
    // "not found". If the status is not a whole number, the entire field is kept as the error.
    if (f[2] == "exit" && bin != out.tools.end()) {
      std::string_view rest = f.size() > 3 ? f[3] : std::string_view();
      const std::string_view status = rest.substr(0, rest.find('\t'));
      int code = 0;
      const auto [end, ec] = std::from_chars(status.data(), status.data() + status.size(), code);
      if (!status.empty() && ec == std::errc() && end == status.data() + status.size()) {
        bin->second.exit_status = code;
        // With no message there is no TAB after the status; the minimum stops the removal at the
        // end.
        rest.remove_prefix(std::min(rest.size(), status.size() + 1));
      }
      bin->second.error = std::string(trim(rest));
    }
  }
}

}  // namespace

ProbeEnv parse_probe_output(std::string_view text, char separator) {
  ProbeEnv out;
  const std::size_t start = text.find(kProbeStart);
  if (start == std::string_view::npos) return out;
  std::string_view body = text.substr(start + kProbeStart.size());
  // Without an end marker, as when the script was cut short, everything after the start marker is
  // still read.
  body = body.substr(0, body.find(kProbeEnd));
  while (true) {
    const std::size_t lf = body.find('\n');
    std::string_view line = body.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    read_line(out, line, separator);
    if (lf == std::string_view::npos) break;
    body.remove_prefix(lf + 1);
  }
  return out;
}

std::filesystem::path env_dir(const ProbeEnv& probe, std::string_view name, std::string_view fallback) {
  const auto it = probe.vars.find(std::string(name));
  // A variable set to an empty string counts as unset.
  if (it != probe.vars.end() && !it->second.empty()) return std::filesystem::path(it->second);
  return probe.home / std::filesystem::path(fallback);
}

std::optional<std::string> version_from_line(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    const bool starts = is_digit(line[i]) && (i == 0 || !(is_digit(line[i - 1]) || is_letter(line[i - 1])) ||
                                              line[i - 1] == 'o' || line[i - 1] == 'v');
    if (!starts) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && in_version_run(line[end])) ++end;
    std::string_view run = line.substr(i, end - i);
    if (run.find('.') != std::string_view::npos) {
      while (!run.empty() && (run.back() == '+' || run.back() == '-' || run.back() == '.')) run.remove_suffix(1);
      return std::string(run);
    }
    // The character at `end` is not part of a run, so it cannot be a digit and can be skipped.
    i = end + 1;
  }
  return std::nullopt;
}

}  // namespace cv::runtimes
