// Records of the windows: what a showing tells a window, and the focus diagnostics of the popups'
// showings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cv/json/codec.hpp"

namespace cv::records {

// One focus sample of a popup window; times are Unix ms.
struct FocusReport {
  std::string label;
  bool document_focused = false;
  bool input_focused = false;
  std::uint64_t sent_at_ms = 0;
  std::uint64_t shown_at_ms = 0;
  // Pages may leave it off: the command stamps the time of receipt.
  std::uint64_t reported_at_ms = 0;
  friend bool operator==(const FocusReport&, const FocusReport&) = default;
};

struct FocusStats {
  std::uint64_t total = 0;
  std::uint64_t focused = 0;
  std::optional<std::uint64_t> latency_p50;
  std::optional<std::uint64_t> latency_max;
  std::vector<FocusReport> recent;  // newest first
};

// What "window://shown" tells a window: when it was asked for and shown, and the tab to show.
struct WindowShown {
  std::uint64_t sent_at_ms = 0;
  std::uint64_t shown_at_ms = 0;
  std::optional<std::string> tab;
};

}  // namespace cv::records

CV_JSON_RECORD(cv::records::FocusReport, field("label", &records::FocusReport::label),
               field("documentFocused", &records::FocusReport::document_focused),
               field("inputFocused", &records::FocusReport::input_focused),
               field("sentAtMs", &records::FocusReport::sent_at_ms),
               field("shownAtMs", &records::FocusReport::shown_at_ms),
               defaulted("reportedAtMs", &records::FocusReport::reported_at_ms));
CV_JSON_RECORD(cv::records::FocusStats, field("total", &records::FocusStats::total),
               field("focused", &records::FocusStats::focused), field("latencyP50", &records::FocusStats::latency_p50),
               field("latencyMax", &records::FocusStats::latency_max), field("recent", &records::FocusStats::recent));
CV_JSON_RECORD(cv::records::WindowShown, field("sentAtMs", &records::WindowShown::sent_at_ms),
               field("shownAtMs", &records::WindowShown::shown_at_ms), field("tab", &records::WindowShown::tab));
