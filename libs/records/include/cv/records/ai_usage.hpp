// Records of the AI-usage monitor: the usage of each tool and the tray ring.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cv/json/codec.hpp"

namespace cv::records {

// One usage limit of an AI tool.
struct UsageWindow {
  std::string id;
  std::string label;
  // An empty optional keeps "no figure" apart from a real 0 percent; the same holds for the other
  // optional fields here.
  std::optional<double> used_percent;
  std::optional<std::int64_t> resets_at;
  std::optional<std::string> detail;
};

// The usage of one tool with its limits. The error stands beside the windows and does not replace
// them, so a record can carry both.
struct ProviderUsage {
  std::string provider;
  std::string name;
  std::optional<std::string> plan;
  std::vector<UsageWindow> windows;
  std::string source;  // "live" or "local"
  std::optional<std::int64_t> as_of;
  std::optional<std::string> error;
};

// The usage window the tray ring tracks; kept in the setting "ai.ring",
// where none means the automatic choice.
struct RingChoice {
  std::string provider;
  std::string window;
  // Two choices are equal only when provider and window both match; the same window text under
  // another provider is a different choice.
  friend bool operator==(const RingChoice&, const RingChoice&) = default;
};

struct AiUsageView {
  std::vector<ProviderUsage> providers;
  std::optional<std::int64_t> updated_at;
  std::optional<double> headline;
  // Two separate choices of the same type, written as "ringShows" and "ring"; they may differ, and
  // either may be empty.
  std::optional<RingChoice> ring_shows;
  std::optional<RingChoice> ring;
  bool tray_enabled = false;
  // Has three states, with unset apart from false, while tray_enabled is a plain flag that starts
  // as false.
  std::optional<bool> claude_keychain;
};

}  // namespace cv::records

// Ties each member to its JSON key. The keys are spelled out, used_percent as "usedPercent", so
// renaming a member leaves the JSON as it was, while changing a key changes it for whoever reads
// it. A new member needs a field entry here as well.
CV_JSON_RECORD(cv::records::UsageWindow, field("id", &records::UsageWindow::id),
               field("label", &records::UsageWindow::label), field("usedPercent", &records::UsageWindow::used_percent),
               field("resetsAt", &records::UsageWindow::resets_at), field("detail", &records::UsageWindow::detail));
CV_JSON_RECORD(cv::records::ProviderUsage, field("provider", &records::ProviderUsage::provider),
               field("name", &records::ProviderUsage::name), field("plan", &records::ProviderUsage::plan),
               field("windows", &records::ProviderUsage::windows), field("source", &records::ProviderUsage::source),
               field("asOf", &records::ProviderUsage::as_of), field("error", &records::ProviderUsage::error));
CV_JSON_RECORD(cv::records::RingChoice, field("provider", &records::RingChoice::provider),
               field("window", &records::RingChoice::window));
CV_JSON_RECORD(cv::records::AiUsageView, field("providers", &records::AiUsageView::providers),
               field("updatedAt", &records::AiUsageView::updated_at),
               field("headline", &records::AiUsageView::headline),
               field("ringShows", &records::AiUsageView::ring_shows), field("ring", &records::AiUsageView::ring),
               field("trayEnabled", &records::AiUsageView::tray_enabled),
               field("claudeKeychain", &records::AiUsageView::claude_keychain));
