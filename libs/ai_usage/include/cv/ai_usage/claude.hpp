// The Claude Code reader: the user's login file and the vendor's usage
// endpoint, the one usage record fetched live.
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cv/ai_usage/environment.hpp"
#include "cv/http/client.hpp"
#include "cv/json/value.hpp"
#include "cv/records/ai_usage.hpp"

namespace cv::ai_usage {

using records::ProviderUsage;
using records::UsageWindow;

// Where the usage request, and with it the user's login token, goes: a
// constant of the program that no setting, variable or file changes.
inline constexpr std::string_view kClaudeApiBase = "https://api.anthropic.com";
inline constexpr std::string_view kClaudeUsagePath = "/api/oauth/usage";

// The client for kClaudeApiBase: the system's trust roots, 15 s for the
// whole request.
http::HttpsClient claude_usage_client();

// CLAUDE_CONFIG_DIR as it is when set (even empty), else ".claude" in the
// home folder.
std::optional<std::filesystem::path> claude_config_dir(const EnvLookup& env);

// The login file ".credentials.json" of that folder, when something exists
// there. `use_keychain` is the user's preference for the system keychain,
// which this platform does not have: only the file is read.
std::optional<std::filesystem::path> claude_credentials_path(const EnvLookup& env, bool use_keychain);

// The usage windows of the endpoint's answer: the "limits" list, then the
// keyed limits whose ids it did not give, then the extra usage.
std::vector<UsageWindow> parse_claude_usage(const json::Value& answer);

// "unexpected usage response: {failure}"
std::string unexpected_usage_response(std::string_view failure);

// Reads the login, asks the endpoint through `client` and answers the
// "claude" record; every failure is the record's error, never the token.
ProviderUsage fetch_claude_usage(const std::filesystem::path& login_file, const http::HttpsClient& client,
                                 const NowMs& now, std::stop_token stop = {});

}  // namespace cv::ai_usage
