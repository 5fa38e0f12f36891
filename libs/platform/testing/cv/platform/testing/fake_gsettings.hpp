// Tests: a gsettings program of our own, first on the search path while the
// object lives. It records the arguments of every call and answers each call
// with the reply given for exactly those arguments (by default: nothing, exit
// status 0).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace cv::platform::testing {

struct GsettingsReply {
  std::vector<std::string> args;
  std::string script;  // shell commands that answer the call
};

// Shell text that prints `text` to the standard output.
inline std::string prints(const std::string& text);
// Shell text that prints `text` to the standard error and exits with `status`.
inline std::string fails(int status, const std::string& text);

class FakeGsettings {
 public:
  explicit FakeGsettings(const std::vector<GsettingsReply>& replies = {}) {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("cv-gsettings-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    write_script(replies);
    if (const char* path = std::getenv("PATH")) old_path_ = path;
    ::setenv("PATH", (dir_.string() + ":" + old_path_.value_or("/usr/bin:/bin")).c_str(), 1);
  }
  ~FakeGsettings() {
    if (old_path_) ::setenv("PATH", old_path_->c_str(), 1);
    else ::unsetenv("PATH");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  FakeGsettings(const FakeGsettings&) = delete;
  FakeGsettings& operator=(const FakeGsettings&) = delete;

  // Answers from now on with these replies instead.
  void replay(const std::vector<GsettingsReply>& replies) { write_script(replies); }

  // The calls so far, each as its arguments joined by " | ".
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::ifstream in(dir_ / "calls", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      std::string call;
      for (char c : line) {
        if (c == kSeparator) call += " | ";
        else call += c;
      }
      if (call.size() >= 3) call.resize(call.size() - 3);
      out.push_back(call);
    }
    return out;
  }
  void forget_calls() const {
    std::error_code ec;
    std::filesystem::remove(dir_ / "calls", ec);
  }
  const std::filesystem::path& dir() const { return dir_; }

  static std::string single_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

 private:
  static constexpr char kSeparator = '\x1f';

  void write_script(const std::vector<GsettingsReply>& replies) const {
    const std::filesystem::path script = dir_ / "gsettings";
    const std::filesystem::path temp = dir_ / "gsettings.new";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << "#!/bin/sh\n"
          << "key=$(for a in \"$@\"; do printf '%s\\037' \"$a\"; done)\n"
          << "printf '%s\\n' \"$key\" >> " << single_quoted((dir_ / "calls").string()) << "\n"
          << "case \"$key\" in\n";
      for (const auto& r : replies) {
        std::string key;
        for (const auto& a : r.args) key += a + kSeparator;
        out << "  " << single_quoted(key) << ")\n" << r.script << "\n    ;;\n";
      }
      out << "esac\nexit 0\n";
    }
    std::filesystem::permissions(temp, std::filesystem::perms::owner_all);
    // Renamed into place: a running call never reads half a script.
    std::filesystem::rename(temp, script);
  }

  std::filesystem::path dir_;
  std::optional<std::string> old_path_;
};

inline std::string prints(const std::string& text) {
  return "    printf '%s\\n' " + FakeGsettings::single_quoted(text);
}
inline std::string fails(int status, const std::string& text) {
  return "    printf '%s\\n' " + FakeGsettings::single_quoted(text) + " >&2\n    exit " + std::to_string(status);
}

}  // namespace cv::platform::testing
