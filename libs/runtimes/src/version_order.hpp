// The one order of version texts: every list of versions the back ends hand
// over is sorted newest first by it, and updates are found with it. Version
// texts are never parsed into a structure; only their runs of digits count.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace cv::runtimes {

// Every maximal run of ASCII digits, in order, as a decimal number; a run
// that does not fit into 64 bits counts as 0. "v20.11.1" gives 20, 11, 1.
std::vector<std::uint64_t> version_components(std::string_view text);

// Whether `a` is newer than `b`: the first differing component decides, and
// when one list is a prefix of the other the longer one is newer. Texts
// without digits are never newer than anything.
bool compare_versions(std::string_view a, std::string_view b);

// Whether toolchain `a` goes before `b`: "stable", then "beta", then texts
// that begin with "nightly", then the rest; newer first within each group.
bool compare_toolchains(std::string_view a, std::string_view b);

// Sorts `list` newest first by the text `text` picks out of each record
// (a member pointer or a function); records that compare equal keep their
// order.
template <class T, class Text>
void sort_newest_first(std::vector<T>& list, Text text) {
  std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) {
    return compare_versions(std::invoke(text, a), std::invoke(text, b));
  });
}

// The same, in toolchain order.
template <class T, class Text>
void sort_toolchains(std::vector<T>& list, Text text) {
  std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) {
    return compare_toolchains(std::invoke(text, a), std::invoke(text, b));
  });
}

}  // namespace cv::runtimes
