/*
 * Checks that a Responder delivers exactly one Answer, whoever gives it and in whatever form: a
 * JSON value, checked text, or a rejection made when the last copy goes. Each test catches the
 * answer in a local that the delivery callback fills.
 */
#include "cv/shell/command.hpp"

#include "cv/json/codec.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace cv::shell {
namespace {

// The copy and the original share one answered state, so resolving the copy closes both. The keys
// come out as b, a because ordered_json keeps insertion order.
TEST(Responder, FirstAnswerWinsAndLaterOnesAreRefused) {
  std::vector<Answer> delivered;
  {
    Responder responder("app_info", [&](Answer a) { delivered.push_back(std::move(a)); });
    Responder copy = responder;
    ASSERT_TRUE(copy.resolve(nlohmann::ordered_json{{"b", 1}, {"a", 2}}));
    EXPECT_TRUE(responder.answered());
    EXPECT_FALSE(responder.reject("late"));
    EXPECT_FALSE(responder.resolve(*json::Text::parse("1")));
  }
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], (Answer{true, R"({"b":1,"a":2})"}));
}

// A plain string is encoded as JSON too, so the quotes belong to the expected answer.
TEST(Responder, RejectionCarriesAnyJsonValue) {
  struct Case {
    nlohmann::ordered_json value;
    std::string json;
  };
  const std::vector<Case> cases = {
      {{{"code", "internal"}, {"message", "database error: x"}},
       R"({"code":"internal","message":"database error: x"})"},
      {command_not_found_text("App_info"), R"("Command App_info not found")"},
  };
  for (const auto& c : cases) {
    std::optional<Answer> got;
    Responder responder("x", [&](Answer a) { got = std::move(a); });
    ASSERT_TRUE(responder.reject(c.value));
    EXPECT_EQ(got, (Answer{false, c.json}));
  }
}

TEST(Responder, TextFromElsewhereAnswersOnlyOnceChecked) {
  std::optional<Answer> got;
  {
    Responder responder("x", [&](Answer a) { got = std::move(a); });
    auto refused = json::Text::parse("{not json");
    ASSERT_FALSE(refused);
    // Column 2 is the n right after the brace, where a quoted key has to start.
    EXPECT_EQ(refused.error().text(), "key must be a string at line 1 column 2");
    EXPECT_FALSE(responder.answered());
    ASSERT_TRUE(responder.resolve(*json::Text::parse("null")));
  }
  EXPECT_EQ(got, (Answer{true, "null"}));
}

TEST(Responder, UntypedValuesAreWrittenByOurWriter) {
  struct Case {
    nlohmann::ordered_json value;
    std::string json;
  };
  // A whole double keeps its fraction, 50.0 and not 50, and a tab is written as the escape \t.
  const std::vector<Case> cases = {
      {nullptr, "null"},
      {50.0, "50.0"},
      {{{"z", 1e16}, {"a", "tab\t"}}, R"({"z":1e16,"a":"tab\t"})"},
  };
  for (const auto& c : cases) {
    std::optional<Answer> got;
    Responder responder("x", [&](Answer a) { got = std::move(a); });
    ASSERT_TRUE(responder.resolve(c.value));
    EXPECT_EQ(got, (Answer{true, c.json})) << c.json;
  }
}

// The inner scope ends the only copy, and its destruction delivers the rejection.
TEST(Responder, DroppedUnansweredRejectsSoThePageNeverHangs) {
  std::optional<Answer> got;
  {
    Responder responder("clip_list", [&](Answer a) { got = std::move(a); });
  }
  EXPECT_EQ(got, (Answer{false, R"("command clip_list was dropped without an answer")"}));
}

TEST(Responder, AnswersFromAnotherThread) {
  std::optional<Answer> got;
  Responder responder("slow", [&](Answer a) { got = std::move(a); });
  // The thread gets its own copy of the responder, and join makes its write to got visible here.
  std::thread worker([r = responder] { ASSERT_TRUE(r.resolve(json::to_json_text(std::int64_t{42}))); });
  worker.join();
  EXPECT_EQ(got, (Answer{true, "42"}));
}

}  // namespace
}  // namespace cv::shell
