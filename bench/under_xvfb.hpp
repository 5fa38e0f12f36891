// For the benchmarks that need a desktop: with no X display, the program runs
// itself again on a private X server and session bus.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace cv::bench {

// Returns only when there is a display to run on (or the re-run failed, with 1 in `code`).
inline bool rerun_under_xvfb_if_needed(int argc, char** argv, int& code) {
  if (std::getenv("DISPLAY") != nullptr || std::getenv("CV_BENCH_UNDER_XVFB") != nullptr) return false;
  ::setenv("CV_BENCH_UNDER_XVFB", "1", 1);
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  char self[4096] = {};
  code = 1;
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return true;
  std::vector<std::string> words = {"xvfb-run", "-a", "dbus-run-session", "--", self};
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  std::vector<char*> args;
  for (auto& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  ::execvp("xvfb-run", args.data());
  std::fprintf(stderr, "no X display and no xvfb-run: this benchmark cannot run\n");
  return true;
}

}  // namespace cv::bench
