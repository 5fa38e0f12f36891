/*
 * Looks up a language by its exact id, null when absent.
 */
#include "cv/runtimes/languages.hpp"

namespace cv::runtimes {

const LanguageSpec* find_language(std::string_view id) {
  for (const auto& l : kLanguages)
    if (l.id == id) return &l;
  return nullptr;
}

}  // namespace cv::runtimes
