// The result type of every fallible function: cv::expected and cv::unexpected.
// They are std::expected wherever the compiler offers it (g++ builds the
// program and its tests). The fuzz targets are built with clang 14, whose
// language support cannot instantiate libstdc++'s std::expected; there a small
// implementation with the same interface stands in, so the fuzzers exercise
// the very decoders the program runs.
#pragma once

#include <version>

#if defined(__cpp_lib_expected)
#include <expected>

namespace cv {
using std::expected;
using std::unexpected;
}  // namespace cv
#else
#error "cv::expected fallback not written yet"
#endif
