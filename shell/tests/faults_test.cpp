/*
 * Checks which calls a FaultTable's hook fails, and that the hook goes quiet once an entry or the
 * table is gone.
 */
#include "cv/shell/faults.hpp"

#include <gtest/gtest.h>

namespace cv::shell {
namespace {

TEST(FaultTable, ExactSubjectFirstThenAnySubject) {
  auto table = std::make_shared<FaultTable>();
  FaultHook hook = table->hook();
  const Error refused{ErrorKind::platform, "refused"};
  const Error broken{ErrorKind::io, "broken"};
  table->set("show", "main", refused);
  // The empty subject matches any event, while the "main" entry above leaves "clip-popup" alone.
  table->set("emit", "", broken);
  EXPECT_EQ(hook({"show", "main"}), refused);
  EXPECT_EQ(hook({"show", "clip-popup"}), std::nullopt);
  EXPECT_EQ(hook({"emit", "clipboard://changed"}), broken);
  // Setting nullopt removes the entry.
  table->set("show", "main", std::nullopt);
  EXPECT_EQ(hook({"show", "main"}), std::nullopt);
  table.reset();
  EXPECT_EQ(hook({"emit", "x"}), std::nullopt);  // the hook outlives its table harmlessly
}

}  // namespace
}  // namespace cv::shell
