// The AI-usage tray: a ring that fills clockwise with the tracked limit's used
// percentage, coloured by level, and a menu of one tool's limits, their reset
// times, what the ring tracks, a refresh and the AI tab, in the UI language.
// Icon and menu are built anew from a copy of the view on every update.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai_usage/ai_usage.hpp"
#include "cv/records/app.hpp"
#include "cv/shell/tray.hpp"
#include "kernel/app.hpp"

namespace cv::app {

inline constexpr std::string_view kAiTray = "ai-usage";

// 64 x 64 straight RGBA: the level colour over the filled part of the ring and
// the track colour over the rest; all grey without a headline.
shell::RgbaImage draw_ai_ring(std::optional<double> headline);

// The position of the provider whose figures the menu lists: the stored
// choice's, else the ring's, else the first with a percentage.
std::optional<std::size_t> tray_provider(const AiUsageView& view);

// "Automatic" and one check item per window with a percentage.
shell::TraySubmenu build_ring_submenu(records::Language language, const AiUsageView& view);

// The whole menu; reset times are counted from `now_ms`.
shell::TrayMenu ai_usage_tray_menu(records::Language language, const AiUsageView& view, std::int64_t now_ms);

// The choice an "ai-ring-{p}-{w}" id stands for in this view.
std::optional<RingChoice> find_ring_target(const AiUsageView& view, std::string_view id);

// "59m", "1h 0m", "1d 1h" in English: whole minutes left, rounded up.
std::string format_reset_duration(records::Language language, std::int64_t ms_left);

// Creates, updates or removes the icon from a view and the version it took.
// The work runs on the UI thread (at once when called there), which drops a
// version older than the last it applied, so the later change always wins.
void update_ai_usage_tray(App& app, std::uint64_t version, AiUsageView view);

// The current view again, in the language in force now.
void rebuild_ai_usage_tray(App& app);

// The menu's click handler.
void on_ai_tray_menu(App& app, std::string_view id);

}  // namespace cv::app
