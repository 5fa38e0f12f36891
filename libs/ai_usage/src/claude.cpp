/*
 * Turns the user's stored login into one HTTPS request and the JSON answer into the windows of a
 * usage record. fetch_claude_usage runs the steps in order and returns at the first failure, with
 * the reason in the record's error and its windows and time left empty. The plan is taken from the
 * login before the token is checked, so later failures still carry it. parse_claude_usage needs
 * neither file nor network, and builds its list in an order that matters, because later sources
 * are checked against the windows already there.
 */
#include "cv/ai_usage/claude.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "cv/ai_usage/timestamp.hpp"
#include "cv/json/value.hpp"
#include "cv/product.hpp"
#include "cv/utf8.hpp"
#include "files.hpp"
#include "json_members.hpp"

namespace cv::ai_usage {

using detail::integer_of;
using detail::is_object;
using detail::member;
using detail::number_of;
using detail::string_of;

namespace {

// A login file is a few hundred bytes; anything past this is not one.
constexpr std::size_t kMaxLoginBytes = std::size_t{1} << 20;

struct KeyedLimit {
  std::string_view member;
  std::string_view id;
};
// Windows are appended in this order. The ids "five_hour" and "weekly" must stay equal to those
// the "limits" loop assigns, or has_window would miss the duplicate and one limit would be listed
// twice.
constexpr std::array<KeyedLimit, 4> kKeyedLimits{{
    {"five_hour", "five_hour"},
    {"seven_day", "weekly"},
    {"seven_day_opus", "weekly_opus"},
    {"seven_day_sonnet", "weekly_sonnet"},
}};

std::string blanks_for_underscores(std::string_view s) {
  std::string out(s);
  std::ranges::replace(out, '_', ' ');
  return out;
}

// A missing time and an unreadable one both give none; the window is then kept without a reset
// time.
std::optional<std::int64_t> time_of(const json::Value* v) {
  const std::string* text = string_of(v);
  return text != nullptr ? parse_timestamp_ms(*text) : std::nullopt;
}

bool has_window(const std::vector<UsageWindow>& windows, std::string_view id) {
  return std::ranges::any_of(windows, [&](const UsageWindow& w) { return w.id == id; });
}

// The text with its first character upper-cased by Unicode's full mapping
// (which may give several characters), the rest as it is.
std::string first_upper(const std::string& text) {
  // Without this return, n would be 1 for an empty text and the string's terminating NUL would be
  // converted and returned as a character.
  if (text.empty()) return text;
  // The text is well-formed UTF-8 (the JSON reader checked it): the lead
  // byte tells the first character's length.
  const auto lead = static_cast<unsigned char>(text[0]);
  // For "max" the lead byte is 0x6d, so n is 1 and the result "Max"; a lead byte of 0xc3 gives 2.
  // Continuation bytes (0x80 to 0xbf) would also fall under 2, but well-formed text never starts
  // with one.
  const std::size_t n = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
  icu::UnicodeString first = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(n)));
  // The root locale keeps the result the same on every machine; Turkish rules, for one, would turn
  // "i" into a dotted capital.
  first.toUpper(icu::Locale::getRoot());
  std::string out;
  first.toUTF8String(out);
  // Appending from a position past the end would throw, hence the bound.
  out.append(text, std::min(n, text.size()), std::string::npos);
  return out;
}

// With 1250, a divisor of 100 and "USD" this gives "12.50 USD".
std::string money(double amount, double divisor, const std::string& currency) {
  return fmt::format("{:.2f} {}", amount / divisor, currency);
}

std::optional<std::string> plan_of(const json::Value* oauth) {
  const std::string* type = string_of(member(oauth, "subscriptionType"));
  if (type == nullptr) return std::nullopt;
  return first_upper(*type);
}

bool sendable(std::string_view token) {
  return std::ranges::none_of(token, [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would compare as below 0x20; the
    // cast lets them pass.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

}  // namespace

http::HttpsClient claude_usage_client() { return http::HttpsClient({std::string(kClaudeApiBase), std::nullopt}); }

std::optional<std::filesystem::path> claude_config_dir(const EnvLookup& env) {
  if (auto dir = env("CLAUDE_CONFIG_DIR")) return std::filesystem::path(*dir);
  auto home = home_folder(env);
  if (!home) return std::nullopt;
  return *home / ".claude";
}

std::optional<std::filesystem::path> claude_credentials_path(const EnvLookup& env, bool /*use_keychain*/) {
  auto dir = claude_config_dir(env);
  if (!dir) return std::nullopt;
  std::filesystem::path file = *dir / ".credentials.json";
  std::error_code ec;
  // The link itself is examined, so a dangling link counts as existing. A status that cannot be
  // read counts as nothing there, without an exception.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return std::nullopt;
  return file;
}

std::vector<UsageWindow> parse_claude_usage(const json::Value& answer) {
  std::vector<UsageWindow> windows;
  if (const json::Value* limits = member(answer, "limits"); limits != nullptr && limits->is_array()) {
    for (const json::Value& entry : *limits) {
      const std::string* kind_text = string_of(member(entry, "kind"));
      const std::string kind = kind_text != nullptr ? *kind_text : "limit";
      const std::string* group = string_of(member(entry, "group"));
      // The id is normalised but the label still comes from the kind: group "weekly" with kind
      // "weekly_all" gives id "weekly" and label "weekly all", and the keyed "seven_day" is then
      // skipped. A "session" entry becomes "five_hour" whatever its kind.
      std::string id = kind;
      if (group != nullptr && *group == "session") id = "five_hour";
      else if (group != nullptr && *group == "weekly" && kind == "weekly_all") id = "weekly";
      windows.push_back({std::move(id), blanks_for_underscores(kind), number_of(member(entry, "percent")),
                         time_of(member(entry, "resets_at")), std::nullopt});
    }
  }
  for (const auto& keyed : kKeyedLimits) {
    const json::Value* limit = member(answer, keyed.member);
    if (!is_object(limit) || has_window(windows, keyed.id)) continue;
    windows.push_back({std::string(keyed.id), blanks_for_underscores(keyed.member),
                       number_of(member(limit, "utilization")), time_of(member(limit, "resets_at")), std::nullopt});
  }
  if (const json::Value* extra = member(answer, "extra_usage"); is_object(extra)) {
    const json::Value* enabled = member(extra, "is_enabled");
    // An absent or non-boolean flag counts as switched off and gives "extra_off"; an answer
    // without the "extra_usage" object gets neither window.
    if (enabled != nullptr && enabled->is_boolean() && enabled->get<bool>()) {
      const auto places = integer_of(member(extra, "decimal_places"));
      // Amounts come in the currency's smaller units: 2 places divide by 100, 0 places by 1. A
      // missing or negative count falls back to 100.
      const double divisor = places && *places >= 0 ? std::pow(10.0, static_cast<double>(*places)) : 100.0;
      const std::string* currency_text = string_of(member(extra, "currency"));
      const std::string currency = currency_text != nullptr ? *currency_text : "USD";
      const auto used = number_of(member(extra, "used_credits"));
      const auto limit = number_of(member(extra, "monthly_limit"));
      // Used 1250 and limit 5000 at two places give "12.50 USD / 50.00 USD"; a limit without a
      // used amount gives no detail.
      std::optional<std::string> detail;
      if (used && limit) detail = money(*used, divisor, currency) + " / " + money(*limit, divisor, currency);
      else if (used) detail = money(*used, divisor, currency);
      windows.push_back({"extra", "extra usage", number_of(member(extra, "utilization")), std::nullopt, detail});
    } else {
      windows.push_back({"extra_off", "extra usage", std::nullopt, std::nullopt, std::nullopt});
    }
  }
  return windows;
}

std::string unexpected_usage_response(std::string_view failure) {
  return "unexpected usage response: " + std::string(failure);
}

ProviderUsage fetch_claude_usage(const std::filesystem::path& login_file, const http::HttpsClient& client,
                                 const NowMs& now, std::stop_token stop) {
  ProviderUsage out{"claude", "Claude", std::nullopt, {}, "live", std::nullopt, std::nullopt};
  auto text = detail::read_file(login_file, kMaxLoginBytes);
  // Bad bytes become the same kind of failure as an unreadable file, so one branch reports both.
  // The check also comes before first_upper, which relies on well-formed text.
  if (text && !utf8::is_valid(*text)) text = cv::unexpected(std::string("the file is not UTF-8 text"));
  if (!text) {
    out.error = "cannot read Claude login: " + text.error();
    return out;
  }
  auto login = json::parse(*text);
  if (!login) {
    // The message is fixed, so no text from a file that holds the token reaches the record.
    out.error = "Claude login file is not valid JSON";
    return out;
  }
  const json::Value* oauth = member(*login, "claudeAiOauth");
  if (oauth == nullptr) {
    out.error = "not logged in to Claude Code with a subscription";
    return out;
  }
  out.plan = plan_of(oauth);
  const std::string* token = string_of(member(oauth, "accessToken"));
  // A token with a line break in it cannot go into a header.
  if (token == nullptr || !sendable(*token)) {
    out.error = "no access token in Claude login";
    return out;
  }
  // Times are in milliseconds, and a login expiring at this very moment counts as expired. Without
  // a readable expiry the request is made, and a 401 leads to the same error.
  if (const auto expires = integer_of(member(oauth, "expiresAt")); expires && *expires <= now()) {
    out.error = "login_expired";
    return out;
  }

  const std::vector<http::Header> headers{
      {"Authorization", "Bearer " + *token},
      {"anthropic-beta", "oauth-2025-04-20"},
      {"User-Agent", "corvantis/" + std::string(product::kVersion)},
  };
  auto answer = client.get(kClaudeUsagePath, headers, std::move(stop));
  if (!answer) {
    // An oversized answer shows that the endpoint was reached, so it is not called "offline", one
    // of the two errors for which merge_usage borrows earlier windows.
    out.error = answer.error().kind == http::ErrorKind::too_large ? unexpected_usage_response(answer.error().text())
                                                                  : std::string("offline");
    return out;
  }
  if (answer->status >= 400) {
    if (answer->status == 401) out.error = "login_expired";
    else if (answer->status == 429) out.error = "rate_limited";
    else out.error = "usage request failed (HTTP " + std::to_string(answer->status) + ")";
    return out;
  }
  auto body = json::parse(answer->body);
  if (!body) {
    out.error = unexpected_usage_response("Failed to read JSON: " + body.error().text());
    return out;
  }
  out.windows = parse_claude_usage(*body);
  // The clock is read again after the request, so the record bears the time of the answer; a clock
  // set before 1970 gives 0.
  out.as_of = std::max<std::int64_t>(now(), 0);
  return out;
}

}  // namespace cv::ai_usage
