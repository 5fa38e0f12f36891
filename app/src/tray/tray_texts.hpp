// The texts of every tray menu and tooltip in the twelve UI languages.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "cv/records/app.hpp"

namespace cv::app {

struct TrayTextRow {
  std::string_view key;
  // One text per language, in the order of records::Language.
  std::array<std::string_view, 12> texts;
};

// The main tray's rows, then the AI-usage tray's and the system monitor's.
// Texts may hold placeholders ("{version}", "{left}", "{n}", "{m}", "{h}",
// "{d}") that their user fills in.
extern const std::array<TrayTextRow, 35> TRAY_TEXTS;

// The text of `key` in `language`; empty for a key that is not in the table.
std::string_view tray_text(records::Language language, std::string_view key);

// `text` with every `placeholder` in it replaced by `value`.
std::string fill_placeholder(std::string text, std::string_view placeholder, std::string_view value);

// A bar of 25 blocks with `percent` of them full (rounded, clamped to 0..100, none for NaN), as
// the monitor trays' rows start.
std::string usage_bar_text(double percent);

}  // namespace cv::app
