/*
 * Checks that marks are unique, that a block matches only by a whole entry, and that end_marked
 * ends exactly the processes carrying a mark. The last test starts background processes that
 * outlive their shell, and finds them again by the ids they wrote to files.
 */
#include "cv/process/marked.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "cv/process/child.hpp"
#include "cv/testing/temp_dir.hpp"
#include "read_all.hpp"

namespace cv::process {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

TEST(ProcessMark, TwoMarksNeverShareAValue) {
  const ProcessMark a = new_process_mark("CV_MARK");
  const ProcessMark b = new_process_mark("CV_MARK");
  EXPECT_EQ(a.name, "CV_MARK");
  // The 16 random bytes alone give 32 hex digits, before the process id and clock are added.
  EXPECT_GE(a.value.size(), 32u);
  EXPECT_NE(a.value, b.value);
}

TEST(ProcessMark, OnlyAWholeEntryOfTheBlockCounts) {
  const ProcessMark mark{"CV_MARK", "abc"};
  struct Case {
    const char* name;
    std::string block;
    bool holds;
  };
  // The s suffix keeps the zero bytes inside the texts; a plain literal turned into a string would
  // end at the first one.
  const Case cases[] = {
      {"the entry among others", "A=1\0CV_MARK=abc\0B=2\0"s, true},
      {"the entry alone", "CV_MARK=abc\0"s, true},
      {"the empty block", "", false},
      {"the value longer", "CV_MARK=abcd\0"s, false},
      {"the value shorter", "CV_MARK=ab\0"s, false},
      {"a longer name", "XCV_MARK=abc\0"s, false},
      {"the entry inside a value", "A=CV_MARK=abc\0"s, false},
      {"cut short before its end", "A=1\0CV_MARK=abc"s, false},
      {"no equals sign", "CV_MARKabc\0"s, false},
      {"empty entries around it", "\0\0CV_MARK=abc\0\0"s, true},
      {"bytes that are not UTF-8", "\xff\xfe=\x80\0CV_MARK=abc\0"s, true},
  };
  for (const auto& c : cases) EXPECT_EQ(environment_holds(c.block, mark), c.holds) << c.name;
  // The block holds just what an empty name would spell, yet such a mark matches nothing.
  EXPECT_FALSE(environment_holds("=abc\0"s, ProcessMark{"", "abc"}));
}

// The state letter of /proc/<pid>/stat, 0 when there is no such process.
char state_of(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

bool gone(const std::string& pid) {
  // Up to 200 looks 10 ms apart, about two seconds. A zombie counts as gone, since whoever adopted
  // the process may reap it late.
  for (int i = 0; i < 200; ++i) {
    const char state = state_of(pid);
    if (state == 0 || state == 'Z') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(ProcessMark, EndsWhatCarriesTheMarkAlsoOutsideTheGroupAndNothingElse) {
  cv::testing::TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const std::string dir = tmp.path().string();
  const ProcessMark mark = new_process_mark("CV_MARK_TEST");
  // A daemon in a session of its own, one that shrugs off SIGTERM, and one
  // whose mark differs by its last character.
  const std::string script = "setsid sh -c 'echo $$ > " + dir +
                             "/daemon; exec sleep 300' </dev/null >/dev/null 2>&1 &\n"
                             "sh -c 'trap \"\" TERM; echo $$ > " +
                             dir +
                             "/stubborn; while :; do sleep 1; done' </dev/null >/dev/null 2>&1 &\n"
                             "CV_MARK_TEST=" +
                             mark.value + "x setsid sh -c 'echo $$ > " + dir +
                             "/other; exec sleep 300' "
                             "</dev/null >/dev/null 2>&1 &\n"
                             "while [ ! -s " +
                             dir + "/daemon ] || [ ! -s " + dir + "/stubborn ] || [ ! -s " + dir +
                             "/other ]; do sleep 0.05; done\n";
  // The mark goes into the shell's environment, and what the shell starts inherits it, except
  // where the script sets its own value. The script ends only when the three id files have
  // content, so they can be read afterwards.
  auto child = spawn({"sh", {"-c", script}, {{mark.name, mark.value}}});
  ASSERT_TRUE(child) << child.error().message();
  (void)test::read_all(child->take_stdout());
  // Only the shell ends here. The background processes sent their output to /dev/null, so they did
  // not hold the pipe open for the read above.
  ASSERT_EQ(child->reap(), (ExitStatus{0, std::nullopt}));
  const auto pid_in = [&](const char* file) {
    std::string pid;
    std::ifstream(tmp.path() / file) >> pid;
    return pid;
  };
  const std::string daemon = pid_in("daemon");
  const std::string stubborn = pid_in("stubborn");
  const std::string other = pid_in("other");

  const auto start = std::chrono::steady_clock::now();
  // The stubborn one's sleep carries the mark too.
  EXPECT_GE(end_marked(mark, 300ms), 2u);
  // The stubborn shell ignores SIGTERM and so uses up the 300 ms until SIGKILL; the bound shows
  // that the wait stops there.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(gone(daemon));
  EXPECT_TRUE(gone(stubborn));
  // Its value is the mark's plus an "x", so a match by prefix would have ended it.
  EXPECT_NE(state_of(other), 0);
  // exec keeps the environment, so the sleep still carries the longer value and is the one process
  // found.
  EXPECT_EQ(end_marked(ProcessMark{mark.name, mark.value + "x"}, 300ms), 1u);
  EXPECT_TRUE(gone(other));
  EXPECT_EQ(end_marked(mark, 300ms), 0u);
}

}  // namespace
}  // namespace cv::process
