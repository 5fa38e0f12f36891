/*
 * Overfills a small queue of pending events and reads back what survived through take(), while a
 * log capture started beforehand counts the warnings. Emptying the queue also ends a stretch of
 * losses.
 */
#include "cv/shell/pending_events.hpp"

#include <gtest/gtest.h>

#include "cv/testing/log_capture.hpp"

namespace cv::shell {
namespace {

TEST(PendingEvents, KeepsTheNewestAndWarnsOncePerStretchOfNotReady) {
  cv::testing::LogCapture log;
  PendingEvents events(3);
  // Pushes 4 and 5 each find three events held, so "1" and "2" fall out with a single warning
  // between them.
  for (int i = 1; i <= 5; ++i) events.push("main", "e", std::to_string(i));
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"WARN cv_shell events dropped for a page that is not ready label=main kept=3"}));
  EXPECT_EQ(events.take(), (std::deque<PendingEvent>{{"e", "3"}, {"e", "4"}, {"e", "5"}}));
  EXPECT_EQ(events.size(), 0u);

  // After the page was ready once, a new stretch of losses is reported again.
  for (int i = 1; i <= 4; ++i) events.push("main", "e", std::to_string(i));
  // Only the fourth push overflows the emptied queue.
  EXPECT_EQ(log.lines.size(), 2u);
}

TEST(PendingEvents, UnderTheBoundNothingIsLostOrLogged) {
  cv::testing::LogCapture log;
  PendingEvents events;
  for (std::size_t i = 0; i < max_pending_events; ++i) events.push("main", "e", "null");
  EXPECT_EQ(events.size(), max_pending_events);
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace cv::shell
