#include "cv/ai_usage/claude.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "cv/json/codec.hpp"
#include "cv/testing/https_server.hpp"
#include "cv/testing/temp_dir.hpp"
#include "cv/testing/test_ca.hpp"
#include "env.hpp"

namespace cv::ai_usage {
namespace {

using namespace std::chrono_literals;
using cv::testing::Answer;
using cv::testing::LoopbackHttpsServer;
using cv::testing::TempDir;
using cv::testing::TestCa;
using testing::env_of;

constexpr std::int64_t kNow = 1736937000000;
constexpr std::string_view kToken = "sk-test-7f3a9c";

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string written(const std::vector<UsageWindow>& windows) { return json::to_json(windows); }

TEST(ClaudeConfigDir, FromTheVariableOrTheHomeFolder) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> vars;
    std::optional<std::filesystem::path> dir;
  };
  const Case cases[] = {
      {"CLAUDE_CONFIG_DIR is taken as it is",
       {{"CLAUDE_CONFIG_DIR", "/cfg/claude"}, {"HOME", "/home/ana"}},
       "/cfg/claude"},
      {"CLAUDE_CONFIG_DIR counts even when empty", {{"CLAUDE_CONFIG_DIR", ""}, {"HOME", "/home/ana"}}, ""},
      {"else .claude in HOME", {{"HOME", "/home/ana"}}, "/home/ana/.claude"},
      {"else .claude in USERPROFILE", {{"USERPROFILE", "/users/ana"}}, "/users/ana/.claude"},
      {"a set but empty HOME gives none", {{"HOME", ""}, {"USERPROFILE", "/users/ana"}}, std::nullopt},
      {"no variable gives none", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(claude_config_dir(env_of(c.vars)), c.dir) << c.name;
}

TEST(ClaudeCredentialsPath, OnlyWhenSomethingIsThereWhateverTheKeychainSays) {
  TempDir home;
  const auto env = env_of({{"HOME", home.path().string()}});
  for (const bool keychain : {false, true}) EXPECT_EQ(claude_credentials_path(env, keychain), std::nullopt);
  std::filesystem::create_directories(home / ".claude" / ".credentials.json");
  for (const bool keychain : {false, true})
    EXPECT_EQ(claude_credentials_path(env, keychain), home / ".claude" / ".credentials.json") << "a folder counts";
  EXPECT_EQ(claude_credentials_path(env_of({}), false), std::nullopt);
}

TEST(ParseClaudeUsage, WindowsFromEachFormOfTheAnswer) {
  struct Case {
    std::string name;
    std::string answer;
    std::string windows;
  };
  const Case cases[] = {
      {"limits beat the keyed form and come first",
       R"({"five_hour":{"utilization":1,"resets_at":"2025-01-15T10:30:00Z"},
           "limits":[{"kind":"session_all","group":"session","percent":55.5,"resets_at":"2025-01-15T10:30:00.123Z"}],
           "seven_day":{"utilization":12.5,"resets_at":null}})",
       R"([{"id":"five_hour","label":"session all","usedPercent":55.5,"resetsAt":1736937000123,"detail":null},)"
       R"({"id":"weekly","label":"seven day","usedPercent":12.5,"resetsAt":null,"detail":null}])"},
      {"weekly_all of the weekly group is the weekly window",
       R"({"limits":[{"kind":"weekly_all","group":"weekly","percent":40},{"kind":"weekly_opus","group":"weekly"}]})",
       R"([{"id":"weekly","label":"weekly all","usedPercent":40.0,"resetsAt":null,"detail":null},)"
       R"({"id":"weekly_opus","label":"weekly opus","usedPercent":null,"resetsAt":null,"detail":null}])"},
      {"a limit without a kind is a limit, and nothing is de-duplicated",
       R"({"limits":[{"percent":"7"},{"kind":5,"resets_at":"soon"},{}]})",
       R"([{"id":"limit","label":"limit","usedPercent":null,"resetsAt":null,"detail":null},)"
       R"({"id":"limit","label":"limit","usedPercent":null,"resetsAt":null,"detail":null},)"
       R"({"id":"limit","label":"limit","usedPercent":null,"resetsAt":null,"detail":null}])"},
      {"the keyed limits in their order, percent 130 as it is",
       R"({"seven_day_sonnet":{"utilization":130},"seven_day_opus":{"utilization":2},"five_hour":{},"seven_day":[1]})",
       R"([{"id":"five_hour","label":"five hour","usedPercent":null,"resetsAt":null,"detail":null},)"
       R"({"id":"weekly_opus","label":"seven day opus","usedPercent":2.0,"resetsAt":null,"detail":null},)"
       R"({"id":"weekly_sonnet","label":"seven day sonnet","usedPercent":130.0,"resetsAt":null,"detail":null}])"},
      {"extra usage in cents of dollars",
       R"({"extra_usage":{"is_enabled":true,"used_credits":1234,"monthly_limit":5000,"utilization":24.68}})",
       R"([{"id":"extra","label":"extra usage","usedPercent":24.68,"resetsAt":null,"detail":"12.34 USD / 50.00 USD"}])"},
      {"extra usage with decimal_places and currency, no limit",
       R"({"extra_usage":{"is_enabled":true,"decimal_places":0,"currency":"EUR","used_credits":12}})",
       R"([{"id":"extra","label":"extra usage","usedPercent":null,"resetsAt":null,"detail":"12.00 EUR"}])"},
      {"a negative decimal_places means cents",
       R"({"extra_usage":{"is_enabled":true,"decimal_places":-1,"used_credits":250,"monthly_limit":1000}})",
       R"([{"id":"extra","label":"extra usage","usedPercent":null,"resetsAt":null,"detail":"2.50 USD / 10.00 USD"}])"},
      {"so does a floating one", R"({"extra_usage":{"is_enabled":true,"decimal_places":3.0,"used_credits":250}})",
       R"([{"id":"extra","label":"extra usage","usedPercent":null,"resetsAt":null,"detail":"2.50 USD"}])"},
      {"extra usage without used credits has no detail", R"({"extra_usage":{"is_enabled":true,"monthly_limit":5000}})",
       R"([{"id":"extra","label":"extra usage","usedPercent":null,"resetsAt":null,"detail":null}])"},
      {"disabled extra usage is the extra_off window alone",
       R"({"extra_usage":{"is_enabled":false,"used_credits":1234,"utilization":3}})",
       R"([{"id":"extra_off","label":"extra usage","usedPercent":null,"resetsAt":null,"detail":null}])"},
      {"an is_enabled that is not true disables", R"({"extra_usage":{"is_enabled":"true"}})",
       R"([{"id":"extra_off","label":"extra usage","usedPercent":null,"resetsAt":null,"detail":null}])"},
      {"an empty object has no windows", "{}", "[]"},
      {"an array has no windows", R"([{"five_hour":{"utilization":1}}])", "[]"},
      {"a number has no windows", "42", "[]"},
  };
  for (const auto& c : cases) {
    const auto answer = json::parse(c.answer);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().text();
    EXPECT_EQ(written(parse_claude_usage(*answer)), c.windows) << c.name;
  }
}

TEST(UnexpectedUsageResponse, NamesTheFailure) {
  EXPECT_EQ(unexpected_usage_response("Failed to read JSON: x"), "unexpected usage response: Failed to read JSON: x");
}

// A login file in a temporary folder and a usage endpoint on a loopback
// server whose certificate comes from a CA made for the test.
class FetchClaudeUsage : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ca = TestCa::make();
    ASSERT_TRUE(ca) << ca.error();
    ca_ = std::make_unique<TestCa>(std::move(*ca));
    auto certificate = ca_->issue({{"localhost"}, {"127.0.0.1"}});
    ASSERT_TRUE(certificate) << certificate.error();
    auto server = LoopbackHttpsServer::start(*certificate);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    login("max", kNow + 3'600'000);
  }

  void login(std::string_view plan, std::int64_t expires) {
    write_file(login_file(), R"({"claudeAiOauth":{"accessToken":")" + std::string(kToken) + R"(","expiresAt":)" +
                                 std::to_string(expires) + R"(,"subscriptionType":")" + std::string(plan) +
                                 R"("},"other":1})");
  }

  std::filesystem::path login_file() const { return folder_ / ".credentials.json"; }

  ProviderUsage fetch(std::chrono::milliseconds limit = 15s) {
    const http::HttpsClient client({server_->base_address(), ca_->certificate_file(), limit});
    auto usage = fetch_claude_usage(login_file(), client, [this] { return now_; });
    EXPECT_EQ(json::to_json(usage).find(kToken), std::string::npos) << "the token is in no record";
    return usage;
  }

  TempDir folder_;
  std::unique_ptr<TestCa> ca_;
  std::unique_ptr<LoopbackHttpsServer> server_;
  std::int64_t now_ = kNow;
};

TEST_F(FetchClaudeUsage, SendsTheThreeHeadersAndReadsTheAnswer) {
  server_->answer("/api/oauth/usage", {200, R"({"five_hour":{"utilization":40,"resets_at":"2025-01-15T10:30:00Z"}})"});
  const auto usage = fetch();
  EXPECT_EQ(json::to_json(usage),
            R"({"provider":"claude","name":"Claude","plan":"Max","windows":[)"
            R"({"id":"five_hour","label":"five hour","usedPercent":40.0,"resetsAt":1736937000000,"detail":null}],)"
            R"("source":"live","asOf":1736937000000,"error":null})");
  const auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/api/oauth/usage");
  EXPECT_EQ(seen[0].values("Authorization"), std::vector<std::string>{"Bearer " + std::string(kToken)});
  EXPECT_EQ(seen[0].values("anthropic-beta"), std::vector<std::string>{"oauth-2025-04-20"});
  EXPECT_EQ(seen[0].values("User-Agent"), std::vector<std::string>{"corvantis/0.9.0"});
}

TEST_F(FetchClaudeUsage, EachAnswerOfTheEndpointInItsRecord) {
  struct Case {
    std::string name;
    Answer answer;
    std::optional<std::string> error;
    bool has_figures;
  };
  const Case cases[] = {
      {"200 with an empty object has no windows and its time", {200, "{}"}, std::nullopt, true},
      {"200 with an array is no windows either", {200, "[1,2]"}, std::nullopt, true},
      {"401 is an expired login whatever the clock says", {401, R"({"error":"x"})"}, "login_expired", false},
      {"429 is rate_limited", {429, "{}"}, "rate_limited", false},
      {"500 names its status", {500, "oops"}, "usage request failed (HTTP 500)", false},
      {"a body that is not JSON",
       {200, "<html>", "text/html"},
       "unexpected usage response: Failed to read JSON: expected value at line 1 column 1",
       false},
  };
  for (const auto& c : cases) {
    server_->answer("/api/oauth/usage", c.answer);
    const auto usage = fetch();
    EXPECT_EQ(usage.error, c.error) << c.name;
    EXPECT_EQ(usage.plan, "Max") << c.name;
    EXPECT_TRUE(usage.windows.empty()) << c.name;
    EXPECT_EQ(usage.as_of, c.has_figures ? std::optional<std::int64_t>(kNow) : std::nullopt) << c.name;
  }
}

TEST_F(FetchClaudeUsage, ARedirectIsNotFollowed) {
  auto certificate = ca_->issue({{}, {"127.0.0.1"}});
  ASSERT_TRUE(certificate);
  auto target = LoopbackHttpsServer::start(*certificate);
  ASSERT_TRUE(target);
  (*target)->answer("/api/oauth/usage", {200, "{}"});
  server_->answer("/api/oauth/usage",
                  {302, "", "text/plain", {{"Location", (*target)->base_address() + "/api/oauth/usage"}}});
  const auto usage = fetch();
  EXPECT_TRUE((*target)->requests().empty());
  ASSERT_TRUE(usage.error);
  EXPECT_TRUE(usage.error->starts_with("unexpected usage response: Failed to read JSON: ")) << *usage.error;
}

TEST_F(FetchClaudeUsage, NoAnswerInTimeOrFromAnUntrustedPeerIsOffline) {
  server_->answer("/api/oauth/usage", {200, "{}", "application/json", {}, 3s});
  EXPECT_EQ(fetch(300ms).error, "offline") << "slower than the limit";

  auto other = TestCa::make("Another Test CA");
  ASSERT_TRUE(other);
  auto certificate = other->issue({{"localhost"}, {"127.0.0.1"}});
  ASSERT_TRUE(certificate);
  auto stranger = LoopbackHttpsServer::start(*certificate);
  ASSERT_TRUE(stranger);
  (*stranger)->answer("/api/oauth/usage", {200, "{}"});
  const http::HttpsClient client({(*stranger)->base_address(), ca_->certificate_file()});
  const auto usage = fetch_claude_usage(login_file(), client, [] { return kNow; });
  EXPECT_EQ(usage.error, "offline") << "a certificate from another CA";
  EXPECT_EQ(usage.plan, "Max");
  EXPECT_TRUE((*stranger)->requests().empty());
}

TEST_F(FetchClaudeUsage, AnExpiredTokenSendsNoRequest) {
  server_->answer("/api/oauth/usage", {200, "{}"});
  for (const std::int64_t expires : {kNow, kNow - 1}) {
    login("pro", expires);
    const auto usage = fetch();
    EXPECT_EQ(usage.error, "login_expired");
    EXPECT_EQ(usage.plan, "Pro");
  }
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(FetchClaudeUsage, LoginFilesOfEveryShape) {
  struct Case {
    std::string name;
    std::optional<std::string> login;  // none: no file
    std::optional<std::string> plan;
    std::optional<std::string> error;
    bool requested;
  };
  const std::string token = R"("accessToken":")" + std::string(kToken) + R"(")";
  const Case cases[] = {
      {"a missing file", std::nullopt, std::nullopt, "cannot read Claude login: No such file or directory", false},
      {"not JSON", "{claudeAiOauth", std::nullopt, "Claude login file is not valid JSON", false},
      {"not UTF-8", "{\"claudeAiOauth\":\"\xff\"}", std::nullopt,
       "cannot read Claude login: the file is not UTF-8 text", false},
      {"JSON that is not an object", "[1]", std::nullopt, "not logged in to Claude Code with a subscription", false},
      {"no claudeAiOauth", R"({"other":{}})", std::nullopt, "not logged in to Claude Code with a subscription", false},
      {"claudeAiOauth null", R"({"claudeAiOauth":null})", std::nullopt, "no access token in Claude login", false},
      {"a token that is no string", R"({"claudeAiOauth":{"accessToken":7,"subscriptionType":"max"}})", "Max",
       "no access token in Claude login", false},
      {"a token with a line break", R"({"claudeAiOauth":{"accessToken":"a\r\nX: y"}})", std::nullopt,
       "no access token in Claude login", false},
      {"a floating expiresAt is not compared", "{\"claudeAiOauth\":{" + token + R"(,"expiresAt":1.7e12}})",
       std::nullopt, std::nullopt, true},
      {"an expiresAt beyond 64 bits is not compared",
       "{\"claudeAiOauth\":{" + token + R"(,"expiresAt":18446744073709551615}})", std::nullopt, std::nullopt, true},
      {"subscriptionType max", "{\"claudeAiOauth\":{" + token + R"(,"subscriptionType":"max"}})", "Max", std::nullopt,
       true},
      {"an empty subscriptionType is an empty plan", "{\"claudeAiOauth\":{" + token + R"(,"subscriptionType":""}})", "",
       std::nullopt, true},
      {"a numeric subscriptionType is no plan", "{\"claudeAiOauth\":{" + token + R"(,"subscriptionType":5}})",
       std::nullopt, std::nullopt, true},
      {"the first character's full upper case", "{\"claudeAiOauth\":{" + token + R"(,"subscriptionType":"ßtier"}})",
       "SStier", std::nullopt, true},
  };
  server_->answer("/api/oauth/usage", {200, "{}"});
  std::size_t requests = 0;
  for (const auto& c : cases) {
    std::filesystem::remove(login_file());
    if (c.login) write_file(login_file(), *c.login);
    const auto usage = fetch();
    EXPECT_EQ(usage.plan, c.plan) << c.name;
    EXPECT_EQ(usage.error, c.error) << c.name;
    if (c.requested) ++requests;
    EXPECT_EQ(server_->requests().size(), requests) << c.name;
  }
}

}  // namespace
}  // namespace cv::ai_usage
