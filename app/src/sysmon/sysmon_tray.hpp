// The system monitor's own tray icon: one bar per shown metric, coloured by
// load, the shown figures as its title, all three as its tooltip, and a menu
// of the three metrics with their details and an entry to the system tab.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/records/app.hpp"
#include "cv/records/sysmon.hpp"
#include "cv/shell/image.hpp"
#include "cv/sysmon/metrics.hpp"
#include "kernel/app.hpp"

namespace cv::app {

struct SysmonState;

inline constexpr std::string_view SYSMON_TRAY_ID = "sysmon";

// 0 no data, 1 green (under 60 %), 2 amber (under 85 %), 3 red.
enum class BarLevel : std::uint8_t { NoData = 0, Green = 1, Amber = 2, Red = 3 };

// One bar as drawn: heights move in 4-px steps, so the picture is handed to
// the shell again only when a step or a colour changes.
struct BarKey {
  std::uint32_t height = 0;
  BarLevel level = BarLevel::NoData;
  friend bool operator==(const BarKey&, const BarKey&) = default;
};

BarKey bar_key(std::optional<double> percent);

// The bars of the shown metrics, in metric order.
std::vector<std::optional<double>> sysmon_bars(const records::Shown& shown, const records::SysmonLoad& load);

// 64 x 64 straight RGBA: 14-px bars 6 px apart, centred, over a 52-px track.
shell::RgbaImage draw_sysmon_icon(const std::vector<std::optional<double>>& bars);

// What the monitor keeps of the icon it built: the items whose texts each pass
// replaces and the bars of the picture last set.
struct SysmonTray {
  struct Row {
    std::string row_id;
    sysmon::SysMetric metric;
    std::string detail_id;
  };
  std::vector<Row> items;
  std::vector<BarKey> bar_key;
};

sysmon::SysmonLabels sysmon_labels(records::Language language);
std::string sysmon_open_label(records::Language language);
// "▃▃▃▁…  62%  CPU" (halves to even), "RAM  –" without data.
std::string sysmon_row_text(records::Language language, sysmon::SysMetric metric, const records::SysmonLoad& load);
// "8 cores", "7.5 / 15.6 GB", "120.0 / 467.4 GB · /", "–" for a disk not found.
std::string sysmon_detail_text(records::Language language, sysmon::SysMetric metric, const records::SysmonLoad& load);

// The icon's menu in `language`.
shell::TrayMenu sysmon_tray_menu(records::Language language, const records::SysmonLoad& load);

// On the monitor thread: creates the icon or brings it up to date; failures are logged.
void update_sysmon_tray(App& app, SysmonState& monitor, const records::Shown& shown, const records::SysmonLoad& load);
// On the monitor thread: forgets the kept items and removes the icon if there is one.
void remove_sysmon_tray(App& app, SysmonState& monitor);
// From any thread, the UI thread included, while the monitor may be in a tray
// update: takes no lock the monitor holds. The next pass builds the menu anew.
void reset_sysmon_tray(App& app);

// The menu's click handler: every "sys-" id opens the system tab.
void on_sysmon_tray_menu(App& app, std::string_view id);

}  // namespace cv::app
