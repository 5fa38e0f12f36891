// The pages' focus reports after a window was shown, and what they add up to.
#include "windows/commands.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cv/log.hpp"
#include "dispatch/dispatcher.hpp"
#include "kernel/state.hpp"
#include "windows/module.hpp"

namespace cv::app {

namespace {

// The reports are logged where they always were, among the program's own commands.
constexpr std::string_view kTarget = "corvantis_lib::commands::app";

// The times are unsigned, so a receipt earlier than the sending would wrap to a huge number; it
// counts as 0 instead. Sent at 1000 and received at 1040 gives 40.
std::uint64_t latency_ms(const records::FocusReport& r) {
  return r.reported_at_ms > r.sent_at_ms ? r.reported_at_ms - r.sent_at_ms : 0;
}

}  // namespace

namespace commands {

CommandResult<> diag_focus_report(WindowsState& state, records::FocusReport report) {
  // The page's own receipt time is not trusted.
  report.reported_at_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(state.shared().wall_clock->now_ms(), 0));
  log::info(kTarget, "focus report",
            {{"label", report.label},
             {"document_focused", report.document_focused},
             {"input_focused", report.input_focused},
             {"latency_ms", latency_ms(report)}});
  // The report is moved away here, so the log line above has to read its fields first.
  state.focus_samples.with([&](auto& samples) { samples.push_back(std::move(report)); });
  return {};
}

CommandResult<records::FocusStats> diag_focus_stats(WindowsState& state) {
  // All the counting happens inside with, because kept holds pointers into the guarded vector:
  // they hold good only while no other call can append to it and make it reallocate.
  return state.focus_samples.with([](const std::vector<records::FocusReport>& samples) {
    std::vector<const records::FocusReport*> kept;
    // Reports of the main window stay in the list but count in none of the figures, total
    // included.
    for (const auto& s : samples)
      if (s.label != kMainWindow) kept.push_back(&s);
    records::FocusStats stats;
    stats.total = kept.size();
    std::vector<std::uint64_t> latencies;
    for (const auto* s : kept) {
      if (s->document_focused && s->input_focused) ++stats.focused;
      latencies.push_back(latency_ms(*s));
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
      // With an even count this is the upper of the two middle values: 10, 20, 30 and 40 give
      // index 2, so 30. An empty list has no such index and leaves both fields as they were.
      stats.latency_p50 = latencies[latencies.size() / 2];
      stats.latency_max = latencies.back();
    }
    // Walks backwards from the latest report, so recent holds at most ten with the newest first.
    for (auto it = kept.rbegin(); it != kept.rend() && stats.recent.size() < 10; ++it) stats.recent.push_back(**it);
    return CommandResult<records::FocusStats>(std::move(stats));
  });
}

}  // namespace commands

void WindowsModule::register_commands(Dispatcher& d) {
  d.add("diag_focus_report", &commands::diag_focus_report);
  d.add("diag_focus_stats", &commands::diag_focus_stats);
}

}  // namespace cv::app
