/*
 * Checks the joining of long messages, the marks filled into the page script and the envelope of
 * an answer. The joining tests feed MessageParts what a page would post after its mark, in order,
 * and look at what comes out. The script is searched as text and not run.
 */
#include "cv/shell/wire/page_script.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace cv::shell::wire {
namespace {

TEST(MessageParts, LongMessagesArePutTogetherAgain) {
  struct Case {
    std::string name;
    std::vector<std::string> posted;  // what the page posts after the mark, in order
    std::optional<std::string> last;  // what the last of them gives
  };
  // With two messages at once, "a" waits under 1 and "b" under 2, so "=1:c" gives "ac" and leaves
  // "b" waiting. Only the first colon ends the number, so "+1::"x"" carries a part that starts
  // with a colon. The 22 digits put the colon at index 23, past the 21 that is allowed.
  const std::vector<Case> cases = {
      {"a short message is itself", {R"({"cmd":"x"})"}, R"({"cmd":"x"})"},
      {"a message in parts", {R"(+1:{"cmd")", R"(+1::"x")", "=1:}"}, R"({"cmd":"x"})"},
      {"a part waits for the rest", {"+1:ab"}, std::nullopt},
      {"two messages in parts at once", {"+1:a", "+2:b", "=1:c"}, "ac"},
      {"a last part alone is the message", {"=7:whole"}, "whole"},
      {"a part without its number ends empty", {"+abc"}, ""},
      {"a number too long for one ends empty", {"+1234567890123456789012:x"}, ""},
  };
  for (const auto& c : cases) {
    MessageParts parts;
    std::optional<std::string> got;
    // The loop copies each text because whole_message takes a reference it may move from.
    for (std::string text : c.posted) got = parts.whole_message(text);
    EXPECT_EQ(got, c.last) << c.name;
  }
}

TEST(MessageParts, AMessageOverTheLimitEndsEmptyAndAClearedPageStartsAfresh) {
  MessageParts parts;
  // The part is exactly as long as the limit, which still passes; the one byte after it goes over.
  std::string first = "+1:" + std::string(max_page_message_bytes, 'a');
  EXPECT_EQ(parts.whole_message(first), std::nullopt);
  std::string over = "=1:b";
  EXPECT_EQ(parts.whole_message(over), "");

  // This part is kept only because the refused message gave its length back to the shared total.
  std::string begun = "+2:old";
  EXPECT_EQ(parts.whole_message(begun), std::nullopt);
  parts.clear();
  std::string again = "=2:new";
  // Had clear() left the earlier part, this would be "oldnew".
  EXPECT_EQ(parts.whole_message(again), "new");
}

TEST(PageScript, NamesTheShellsCommandsAndTheLabel) {
  // The label holds quotes and one of the script's own marks: the quotes must come out escaped and
  // the mark untouched, which needs the label to be filled in last.
  const std::string with_opener = page_script(R"(main "x" __LISTEN__)", true);
  const std::string without = page_script("main", false);
  for (const std::string_view name :
       {ready_command, listen_command, unlisten_command, hide_command, is_visible_command}) {
    EXPECT_NE(without.find('"' + std::string(name) + '"'), std::string::npos) << name;
  }
  EXPECT_NE(with_opener.find('"' + std::string(open_url_command) + '"'), std::string::npos);
  EXPECT_EQ(without.find(open_url_command), std::string::npos);
  EXPECT_NE(with_opener.find(R"(label: "main \"x\" __LISTEN__",)"), std::string::npos);
  // The sender's mark stays in the script, for the view to fill.
  EXPECT_NE(without.find(sender_marker), std::string::npos);
}

TEST(AnswerEnvelope, CarriesTheResultOrTheRejection) {
  EXPECT_EQ(answer_envelope(true, R"({"a":1})"), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(answer_envelope(false, R"("Command x not found")"), R"({"ok":false,"error":"Command x not found"})");
}

TEST(PageOrigin, IsTheSchemesLocalhost) { EXPECT_EQ(page_origin("app"), "app://localhost"); }

}  // namespace
}  // namespace cv::shell::wire
