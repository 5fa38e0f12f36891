/*
 * Checks the reading of timestamp text into Unix milliseconds and the day count for calendar
 * dates. Both give none for what they cannot represent, so the tables mix exact results with
 * malformed and overflowing input.
 */
#include "cv/ai_usage/timestamp.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cv::ai_usage {
namespace {

TEST(ParseTimestampMs, ReadsTheToolsTimesAsUnixMilliseconds) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::int64_t> ms;
  };
  // The offset is subtracted to reach UTC, and its sign covers the minutes too: 10:30 at -05:30 is
  // 16:00 UTC, 19800000 ms later than 10:30 UTC. The overflow rows fail at different steps: the
  // largest year already has too many days, the next has a day count that fits but not its
  // milliseconds, and the hours row parses as an integer but overflows when scaled.
  const Case cases[] = {
      {"the epoch", "1970-01-01T00:00:00Z", 0},
      {"a leap day an hour ahead of UTC with half a second", "2024-02-29T23:59:59.5+01:00", 1709247599500},
      {"no zone is UTC", "2025-01-15T10:30:00", 1736937000000},
      {"the fraction is cut to milliseconds", "2025-01-15T10:30:00.123456Z", 1736937000123},
      {"a zone behind UTC with minutes", "2025-01-15T10:30:00-05:30", 1736956800000},
      {"a zone of hours alone", "2025-01-15T10:30:00+01", 1736933400000},
      {"an empty fraction is no milliseconds", "2025-01-15T10:30:00.Z", 1736937000000},
      {"surrounding spaces are ignored", "  2025-01-15T10:30:00Z \n", 1736937000000},
      {"so is Unicode white space", "\u00a02025-01-15T10:30:00Z\u3000", 1736937000000},
      {"a year with a plus sign", "+2025-01-15T10:30:00Z", 1736937000000},
      {"a space instead of T gives none", "2025-01-15 10:30:00Z", std::nullopt},
      {"no seconds give none", "2025-01-15T10:30Z", std::nullopt},
      {"a lower-case z is part of the seconds", "2025-01-15T10:30:00z", std::nullopt},
      {"a fraction that is not digits gives none", "2025-01-15T10:30:00.1x3Z", std::nullopt},
      {"a date of two pieces gives none", "2025-01T10:30:00Z", std::nullopt},
      {"a zone without hours gives none", "2025-01-15T10:30:00+", std::nullopt},
      {"nothing gives none", "", std::nullopt},
      {"a year whose days leave 64 bits gives none", "99999999999999999-01-01T00:00:00Z", std::nullopt},
      {"a year whose milliseconds leave 64 bits gives none", "9000000000000000-01-01T00:00:00Z", std::nullopt},
      {"hours that leave 64 bits give none", "2025-01-15T9223372036854775807:00:00Z", std::nullopt},
      {"a year beyond 64 bits is no integer", "99999999999999999999-01-01T00:00:00Z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_timestamp_ms(c.text), c.ms) << c.name;
}

TEST(DaysFromCivil, CountsDaysOfTheProlepticGregorianCalendar) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  // 30 years of 365 days plus 7 leap days reach 2000-01-01 at 10957; January and the leap February
  // add 60.
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(2024, 2, 29), 19782);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  // Year 0 exists and is a leap year, so year -1 begins 365 days before day -719528.
  EXPECT_EQ(days_from_civil(-1, 1, 1), -719893);
  // Both extremes must come back as none instead of overflowing the arithmetic.
  EXPECT_EQ(days_from_civil(std::numeric_limits<std::int64_t>::max(), 1, 1), std::nullopt);
  EXPECT_EQ(days_from_civil(std::numeric_limits<std::int64_t>::min(), 1, 1), std::nullopt);
}

}  // namespace
}  // namespace cv::ai_usage
