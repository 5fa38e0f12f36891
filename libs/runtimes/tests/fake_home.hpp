// A temporary home folder for the tests of the back ends, and fake version
// managers in it: sh scripts, run as real child processes through the real
// runner, that log their arguments and the variables a test names and print
// a recorded transcript with a chosen exit code.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cv/runtimes/probe.hpp"

namespace cv::runtimes::testing {

namespace fs = std::filesystem;

struct TempHome {
  TempHome() {
    std::string tmpl = (fs::temp_directory_path() / "cv-home-XXXXXX").string();
    path = ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
  }
  ~TempHome() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  fs::path operator/(std::string_view below) const { return path / below; }
  // Probe results with this home and the variables given.
  ProbeEnv probe(std::map<std::string, std::string> vars = {}) const {
    ProbeEnv p;
    p.home = path;
    p.vars = std::move(vars);
    return p;
  }

  fs::path path;
};

inline void write_text(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file of `bytes` bytes.
inline void write_sized(const fs::path& p, std::size_t bytes) { write_text(p, std::string(bytes, 'x')); }

struct Transcript {
  std::string out;       // printed on standard output
  std::string err = {};  // printed on standard error, before it
  int exit_code = 0;
};

namespace detail {
inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The sh lines that log "<what> [arg] [arg]...", then NAME=value (or
// NAME unset) for each of `logged`, to `log`, then print `t`.
inline std::string logging_body(const std::string& what, const fs::path& log, const fs::path& base, const Transcript& t,
                                const std::vector<std::string>& logged) {
  write_text(fs::path(base.string() + ".out"), t.out);
  write_text(fs::path(base.string() + ".err"), t.err);
  std::string body = "{\n  printf '%s' '" + what +
                     "'\n  for a in \"$@\"; do printf ' [%s]' \"$a\"; done\n  printf '\\n'\n";
  for (const auto& name : logged)
    body += "  if [ \"${" + name + "+x}\" ]; then printf '%s=%s\\n' " + name + " \"$" + name + "\"; else echo '" +
            name + " unset'; fi\n";
  body += "} >> " + quoted(log) + "\n";
  body += "cat " + quoted(fs::path(base.string() + ".err")) + " >&2\n";
  body += "cat " + quoted(fs::path(base.string() + ".out")) + "\n";
  return body;
}
}  // namespace detail

inline fs::path log_of(const fs::path& program) { return fs::path(program.string() + ".log"); }

// An executable sh script at `program` that logs every run to
// <program>.log and answers with `t`.
inline void write_fake_manager(const fs::path& program, const Transcript& t,
                               const std::vector<std::string>& logged = {}) {
  const std::string body = detail::logging_body("argv", log_of(program), program, t, logged);
  write_text(program, "#!/bin/sh\n" + body + "exit " + std::to_string(t.exit_code) + "\n");
  fs::permissions(program, fs::perms::owner_all);
}

// nvm.sh in `nvm_dir` defining an `nvm` function that logs each call (and the
// arguments nvm.sh was loaded with) to nvm.sh.log and answers with `t`.
inline void write_fake_nvm(const fs::path& nvm_dir, const Transcript& t, const std::vector<std::string>& logged = {}) {
  const fs::path script = nvm_dir / "nvm.sh";
  std::string text = "cv_loaded_with=\"$*\"\nnvm() {\n";
  text += detail::logging_body("nvm", log_of(script), script, t, logged);
  text += "echo \"loaded with [$cv_loaded_with]\" >> " + detail::quoted(log_of(script)) + "\n";
  text += "return " + std::to_string(t.exit_code) + "\n}\n";
  write_text(script, text);
}

// The lines logged so far.
inline std::vector<std::string> log_lines(const fs::path& program) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(log_of(program)));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace cv::runtimes::testing
