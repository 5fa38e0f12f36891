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
// The tests' own starter is used, not xvfb-run -a: benchmarks run beside the tests, and two
// xvfb-runs started at once can pick the same display number, so one program lands on the
// other's server (it could not open it, or it hung once that server went away).
inline bool rerun_under_xvfb_if_needed(int argc, char** argv, int& code) {
  if (std::getenv("DISPLAY") != nullptr || std::getenv("CV_BENCH_UNDER_XVFB") != nullptr) return false;
  ::setenv("CV_BENCH_UNDER_XVFB", "1", 1);
  char self[4096] = {};
  code = 1;
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return true;
  std::vector<std::string> words = {"bash", CV_RUN_UNDER_XVFB, self};
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  std::vector<char*> args;
  for (auto& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  ::execvp("bash", args.data());
  std::fprintf(stderr, "could not start %s: this benchmark cannot run\n", CV_RUN_UNDER_XVFB);
  return true;
}

}  // namespace cv::bench
