// The iteration count of a benchmark that fixes its own. The tests run every benchmark once, with
// CV_BENCH_SMOKE set, to show that it still starts and ends; its figures mean nothing there, so
// a fixed count of many runs would only cost time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace cv::bench {

inline benchmark::IterationCount iterations(benchmark::IterationCount count) {
  return std::getenv("CV_BENCH_SMOKE") != nullptr ? 1 : count;
}

}  // namespace cv::bench
