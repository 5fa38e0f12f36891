// Helpers shared by the record tests: tables of written forms and of reads.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "cv/json/codec.hpp"

namespace cv::records::testing {

struct Written {
  std::string_view what;
  std::string text;
  std::string_view expected;
};

inline void expect_written(std::initializer_list<Written> cases) {
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

// A command argument reaches a record as an already parsed value, so its
// errors carry no position; a stored setting is read from its text.
enum class Source { Argument, Setting };

template <class T>
cv::json::Result<T> read(Source from, std::string_view json) {
  if (from == Source::Setting) return cv::json::from_json<T>(json);
  auto value = cv::json::parse(json);
  if (!value) return cv::unexpected(value.error());
  return cv::json::from_value<T>(*value);
}

template <class T>
struct Read {
  std::string input;
  T expected;
};

template <class T>
void expect_reads(Source from, std::initializer_list<Read<T>> cases) {
  for (const auto& c : cases) {
    auto r = read<T>(from, c.input);
    ASSERT_TRUE(r) << c.input << ": " << r.error().text();
    EXPECT_EQ(*r, c.expected) << c.input;
  }
}

struct Refused {
  std::string input;
  std::string error;
};

template <class T>
void expect_refused(Source from, std::initializer_list<Refused> cases) {
  for (const auto& c : cases) {
    auto r = read<T>(from, c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().text(), c.error) << c.input;
  }
}

}  // namespace cv::records::testing
