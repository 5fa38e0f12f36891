// The interface of cv::expected that the code relies on. This file is built
// twice: against std::expected, and with CV_EXPECTED_FALLBACK against the
// stand-in that the clang 14 fuzz build uses, so both behave alike.
#include "cv/expected.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

namespace cv {
namespace {

#if defined(CV_EXPECTED_FALLBACK) && !defined(CV_EXPECTED_IS_FALLBACK)
#error "CV_EXPECTED_FALLBACK must select the stand-in"
#endif

// Gives the tests both outcomes from one function: half(8) holds 4, half(3) holds the error "odd:
// 3".
expected<int, std::string> half(int n) {
  if (n % 2) return unexpected("odd: " + std::to_string(n));
  return n / 2;
}

TEST(Expected, HoldsAValueOrAnError) {
  const auto ok = half(8);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 4);
  EXPECT_EQ(ok.value(), 4);
  EXPECT_EQ(ok.value_or(-1), 4);

  const auto bad = half(3);
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "odd: 3");
  EXPECT_EQ(bad.value_or(-1), -1);
  // Asking for the value of an error throws, where value_or falls back; the exception type carries
  // the error's type.
  EXPECT_THROW((void)bad.value(), bad_expected_access<std::string>);
}

// Default construction means success, with the int set to 0 rather than left indeterminate. For
// void there is no value to hold, only the success itself.
TEST(Expected, DefaultIsAValueInitialisedValue) {
  const expected<int, std::string> zero;
  ASSERT_TRUE(zero);
  EXPECT_EQ(*zero, 0);
  const expected<void, std::string> done;
  EXPECT_TRUE(done);
}

TEST(Expected, ArrowReachesMembersAndValuesMoveOut) {
  expected<std::string, int> text = std::string("abc");
  EXPECT_EQ(text->size(), 3u);
  text->push_back('d');
  EXPECT_EQ(std::move(text).value(), "abcd");

  expected<std::unique_ptr<int>, int> owned = std::make_unique<int>(7);
  // Moves the pointer out of the held value; owned still counts as holding a value, now a null
  // pointer.
  std::unique_ptr<int> taken = std::move(*owned);
  EXPECT_EQ(*taken, 7);
  // Copying must be ruled out by the type itself, since a unique_ptr inside cannot be copied.
  static_assert(!std::is_copy_constructible_v<expected<std::unique_ptr<int>, int>>);
  static_assert(std::is_move_constructible_v<expected<std::unique_ptr<int>, int>>);
}

TEST(Expected, ErrorsConvertFromUnexpectedOfOtherTypes) {
  expected<void, std::string> from_literal = unexpected("db");  // unexpected<const char*>
  ASSERT_FALSE(from_literal);
  EXPECT_EQ(from_literal.error(), "db");

  expected<void, std::string> result;
  result = unexpected(std::string("late"));
  EXPECT_EQ(result.error(), "late");

  const bool ready = false;
  // Both branches of ?: need one common type, so this compiles only if unexpected converts
  // implicitly to the expected.
  const expected<void, std::string> chosen = ready ? expected<void, std::string>() : unexpected(std::string("no"));
  EXPECT_EQ(chosen.error(), "no");

  // The int inside converts to long on the way from one expected type to another.
  expected<long, std::string> widened = half(10);
  EXPECT_EQ(*widened, 5L);
}

// Goes from error to value and back, so each assignment has to end the life of one member and
// start that of the other. The copy is taken while e holds an error.
TEST(Expected, AssignmentSwitchesBetweenValueAndError) {
  expected<std::string, int> e = unexpected(1);
  e = std::string("now a value");
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "now a value");
  e = unexpected(2);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), 2);
  expected<std::string, int> copy = e;
  EXPECT_EQ(copy.error(), 2);
  copy = expected<std::string, int>("back");
  EXPECT_EQ(*copy, "back");
}

// The arguments after the tag go to the string's constructor: 3 and 'x' make "xxx".
TEST(Expected, BuildsItsValueOrErrorInPlace) {
  const expected<std::string, std::string> value(std::in_place, 3, 'x');
  EXPECT_EQ(*value, "xxx");
  const expected<std::string, std::string> error(unexpect, 2, 'e');
  EXPECT_EQ(error.error(), "ee");
  const expected<void, std::string> failed(unexpect, "why");
  EXPECT_EQ(failed.error(), "why");
}

TEST(Expected, ValueAndErrorOfTheSameTypeStayApart) {
  const expected<int, int> value = 3;
  // With int on both sides only the unexpected wrapper tells an error from a value.
  const expected<int, int> error = unexpected(3);
  EXPECT_TRUE(value);
  EXPECT_FALSE(error);
  EXPECT_NE(value, error);
}

// An expected compares with another expected, a bare value or an unexpected. A held value never
// equals an error, so half(4) differs from half(5).
TEST(Expected, Comparisons) {
  EXPECT_EQ(half(4), 2);
  EXPECT_NE(half(4), 3);
  EXPECT_EQ(half(4), half(4));
  EXPECT_NE(half(4), half(5));
  EXPECT_EQ(half(5), unexpected(std::string("odd: 5")));
  EXPECT_NE(half(4), unexpected(std::string("odd: 5")));
  EXPECT_EQ(unexpected(1), unexpected(1));

  const expected<void, int> ok, failed = unexpected(4);
  // The outer parentheses keep the comma of the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ(ok, (expected<void, int>()));
  EXPECT_NE(ok, failed);
  EXPECT_EQ(failed, unexpected(4));
  EXPECT_THROW(failed.value(), bad_expected_access<int>);
}

}  // namespace
}  // namespace cv
