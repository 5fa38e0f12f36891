/*
 * Turns a load sample into a tray icon and its texts, and keeps that icon current from one monitor
 * pass to the next. Percentages become bar keys, which decide both what is drawn and whether the
 * picture must be sent again. An update either replaces texts in the icon it remembers or builds
 * the menu anew, and it remembers the icon only once that has worked. Other threads do not touch
 * the remembered icon: they raise a flag and wake the monitor, whose next pass acts on it.
 */
#include "sysmon/sysmon_tray.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cv/log.hpp"
#include "kernel/language.hpp"
#include "kernel/links.hpp"
#include "kernel/state.hpp"
#include "sysmon/sysmon.hpp"
#include "tray/tray_palette.hpp"
#include "tray/tray_texts.hpp"

namespace cv::app {

namespace {

using sysmon::SysMetric;
using tray_palette::kAmber;
using tray_palette::kGreen;
using tray_palette::kRed;
using tray_palette::kTrack;
using tray_palette::Rgba;

constexpr std::uint32_t kSize = 64;
constexpr std::uint32_t kTrackTop = 6;
// 52 rows are 13 steps of 4 px, the step that bar_key rounds to; the two must change together.
constexpr std::uint32_t kTrackRows = 52;
constexpr std::uint32_t kBarWidth = 14;
constexpr std::uint32_t kBarPitch = 20;

Rgba level_colour(BarLevel level) {
  switch (level) {
    case BarLevel::Red: return kRed;
    case BarLevel::Amber: return kAmber;
    default: return kGreen;
  }
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Divides by 1024 three times although the text says GB: 8053063680 bytes read as 7.5.
std::string gibibytes(std::uint64_t used, std::uint64_t total) {
  constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
  return fixed(static_cast<double>(used) / kGiB, 1) + " / " + fixed(static_cast<double>(total) / kGiB, 1) + " GB";
}

// The menu and the kept items both take their ids from here. Later passes find a menu line by its
// id, so the two must agree.
std::string row_id(std::size_t i) { return "sys-m" + std::to_string(i); }
std::string detail_id(std::size_t i) { return "sys-d" + std::to_string(i); }

// One key for each bar, in the same order, so that two passes can be compared as whole vectors.
std::vector<BarKey> keys_of(const std::vector<std::optional<double>>& bars) {
  std::vector<BarKey> keys;
  keys.reserve(bars.size());
  for (const auto& bar : bars) keys.push_back(bar_key(bar));
  return keys;
}

SysmonTray kept_items(std::vector<BarKey> keys) {
  SysmonTray kept;
  for (std::size_t i = 0; i < sysmon::kSysMetrics.size(); ++i)
    kept.items.push_back({row_id(i), sysmon::kSysMetrics[i], detail_id(i)});
  kept.bar_key = std::move(keys);
  return kept;
}

}  // namespace

// No value gives height 0 and no data, while 0 % gives height 0 and green; both draw as an empty
// track.
BarKey bar_key(std::optional<double> percent) {
  if (!percent) return {};
  const double p = *percent;
  BarKey key;
  // Compares the unrounded value: 59.6 is still green although its row reads 60%.
  key.level = p >= 85.0 ? BarLevel::Red : p >= 60.0 ? BarLevel::Amber : BarLevel::Green;
  // Written as a negation so that NaN also leaves here, before the conversion to an integer.
  if (!(p > 0)) return key;
  // At most 13 steps of 4 px, at least one for any load above 0.
  const auto steps = static_cast<std::uint32_t>(std::round(std::min(p, 100.0) / 100.0 * kTrackRows * 0.25));
  key.height = std::clamp<std::uint32_t>(steps * 4, 4, kTrackRows);
  return key;
}

// A shown metric without a value keeps its place as an empty bar; only metrics that are not shown
// are left out.
std::vector<std::optional<double>> sysmon_bars(const records::Shown& shown, const records::SysmonLoad& load) {
  std::vector<std::optional<double>> bars;
  for (const SysMetric metric : sysmon::kSysMetrics)
    if (sysmon::is_shown(shown, metric)) bars.push_back(sysmon::metric_available(load, metric));
  return bars;
}

shell::RgbaImage draw_sysmon_icon(const std::vector<std::optional<double>>& bars) {
  shell::RgbaImage image{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4, 0)};
  // Without bars the picture stays fully transparent. More than three would make the unsigned
  // subtraction below wrap round.
  if (bars.empty() || bars.size() > 3) return image;
  const auto n = static_cast<std::uint32_t>(bars.size());
  // 70 is the 64-px width plus the 6-px gap that the last bar does not need. Three bars start at
  // column 5 and end at 58, one bar covers 25 to 38, so the margins are equal.
  const std::uint32_t left = (70 - kBarPitch * n) / 2;
  auto paint = [&](std::uint32_t column, std::uint32_t from_row, std::uint32_t to_row, Rgba colour) {
    for (std::uint32_t row = from_row; row < to_row; ++row) {
      std::uint8_t* at = &image.pixels[(row * kSize + column) * 4];
      at[0] = colour.r;
      at[1] = colour.g;
      at[2] = colour.b;
      at[3] = colour.a;
    }
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    const BarKey key = bar_key(bars[i]);
    // Bars grow from the bottom: a height of 32 gives 6 + 52 - 32 = 26, so the track fills rows 6
    // to 25 and the colour rows 26 to 57.
    const std::uint32_t fill_top = kTrackTop + kTrackRows - key.height;
    for (std::uint32_t column = left + kBarPitch * i; column < left + kBarPitch * i + kBarWidth; ++column) {
      paint(column, kTrackTop, fill_top, kTrack);
      if (key.height > 0) paint(column, fill_top, kTrackTop + kTrackRows, level_colour(key.level));
    }
  }
  return image;
}

sysmon::SysmonLabels sysmon_labels(records::Language language) {
  // The order is CPU, RAM, disk, because sysmon_row_text picks a label by the numeric value of the
  // metric.
  return {std::string(tray_text(language, "sys_cpu")), std::string(tray_text(language, "sys_ram")),
          std::string(tray_text(language, "sys_disk"))};
}

std::string sysmon_open_label(records::Language language) { return std::string(tray_text(language, "sys_open")); }

std::string sysmon_row_text(records::Language language, SysMetric metric, const records::SysmonLoad& load) {
  const std::string label = sysmon_labels(language)[static_cast<std::size_t>(metric)];
  const std::optional<double> percent = sysmon::metric_available(load, metric);
  if (!percent) return label + "  \u2013";
  // The formatter's own rounding: an exact half goes to the even digit.
  return usage_bar_text(*percent) + "  " + fixed(*percent, 0) + "%  " + label;
}

std::string sysmon_detail_text(records::Language language, SysMetric metric, const records::SysmonLoad& load) {
  switch (metric) {
    case SysMetric::Cpu:
      return fill_placeholder(std::string(tray_text(language, "sys_cores")), "{n}", std::to_string(load.cpu_cores));
    case SysMetric::Ram: return gibibytes(load.ram_used, load.ram_total);
    case SysMetric::Disk:
      if (!load.disk_mount) return "\u2013";
      return gibibytes(load.disk_used, load.disk_total) + " \u00b7 " + *load.disk_mount;
  }
  return {};
}

// Lists the metrics whether or not they are shown as bars; the choice of metrics affects only the
// icon and its title.
shell::TrayMenu sysmon_tray_menu(records::Language language, const records::SysmonLoad& load) {
  shell::TrayMenu menu;
  for (std::size_t i = 0; i < sysmon::kSysMetrics.size(); ++i) {
    const SysMetric metric = sysmon::kSysMetrics[i];
    menu.items.emplace_back(shell::TrayTextItem{row_id(i), sysmon_row_text(language, metric, load), true});
    menu.items.emplace_back(shell::TrayTextItem{detail_id(i), sysmon_detail_text(language, metric, load), false});
  }
  menu.items.emplace_back(shell::TraySeparator{});
  menu.items.emplace_back(shell::TrayTextItem{"sys-open", sysmon_open_label(language), true});
  return menu;
}

void update_sysmon_tray(App& app, SysmonState& monitor, const records::Shown& shown, const records::SysmonLoad& load) {
  // The language's own lock, before `tray`.
  const records::Language language = current_language(monitor.shared());
  const sysmon::SysmonLabels labels = sysmon_labels(language);
  const std::string title = sysmon::sysmon_tray_text(load, shown, labels);
  const std::string tooltip = sysmon::sysmon_tray_text(load, {true, true, true}, labels);
  const std::vector<std::optional<double>> bars = sysmon_bars(shown, load);
  std::vector<BarKey> keys = keys_of(bars);
  shell::Shell& shell = app.shell();

  // Held across the shell's calls, which wait for the UI thread: nothing on the UI
  // thread takes it (a reset only raises the flag consumed here).
  monitor.tray.with([&](std::optional<SysmonTray>& kept) {
    // Reads and clears the flag in one step, so a request raised after this is left for the next
    // pass.
    if (monitor.forget_tray.exchange(false)) kept.reset();
    // Updating in place needs both the kept items and a living icon. It leaves the entry that
    // opens the tab alone, so that label changes only when the menu is rebuilt, as after
    // reset_sysmon_tray.
    if (kept && shell.has_tray(SYSMON_TRAY_ID)) {
      for (const auto& item : kept->items) {
        (void)shell.set_tray_item_text(SYSMON_TRAY_ID, item.row_id, sysmon_row_text(language, item.metric, load));
        (void)shell.set_tray_item_text(SYSMON_TRAY_ID, item.detail_id, sysmon_detail_text(language, item.metric, load));
      }
      // A rise from 62 to 63 % stays at 8 steps and sends no picture; 66 % makes 9 steps and does.
      // Showing one metric more or fewer also differs, by the number of keys.
      if (keys != kept->bar_key) {
        (void)shell.set_tray_image(SYSMON_TRAY_ID, draw_sysmon_icon(bars));
        kept->bar_key = std::move(keys);
      }
      (void)shell.set_tray_title(SYSMON_TRAY_ID, title);
      (void)shell.set_tray_tooltip(SYSMON_TRAY_ID, tooltip);
      return;
    }
    // Cleared before building, so that after a failure below nothing is kept and the next pass
    // tries the whole build again.
    kept.reset();
    shell::TrayMenu menu = sysmon_tray_menu(language, load);
    if (!shell.has_tray(SYSMON_TRAY_ID)) {
      shell::TrayIconSpec spec;
      spec.id = std::string(SYSMON_TRAY_ID);
      spec.tooltip = tooltip;
      spec.title = title;
      spec.image = draw_sysmon_icon(bars);
      spec.menu = std::move(menu);
      spec.menu_on_left_click = true;
      // Holds `app` by reference, so the icon must not outlive the App.
      spec.on_click = [&app](const std::string& id) { on_sysmon_tray_menu(app, id); };
      if (auto created = shell.create_tray(std::move(spec)); !created) {
        log::warn(kSysmonTarget, "failed to create system monitor tray icon", {{"error", created.error().text()}});
        return;
      }
    } else {
      // The menu is plain data until the shell builds it: replacing it is where building fails.
      if (auto set = shell.set_tray_menu(SYSMON_TRAY_ID, std::move(menu)); !set) {
        log::warn(kSysmonTarget, "system monitor menu", {{"error", set.error().text()}});
        return;
      }
      (void)shell.set_tray_image(SYSMON_TRAY_ID, draw_sysmon_icon(bars));
      (void)shell.set_tray_title(SYSMON_TRAY_ID, title);
      (void)shell.set_tray_tooltip(SYSMON_TRAY_ID, tooltip);
    }
    kept = kept_items(std::move(keys));
  });
}

void remove_sysmon_tray(App& app, SysmonState& monitor) {
  monitor.tray.with([&](std::optional<SysmonTray>& kept) {
    // A pending request is settled here too: with nothing kept, the next update builds the menu
    // anyway.
    monitor.forget_tray.store(false);
    kept.reset();
  });
  if (app.shell().has_tray(SYSMON_TRAY_ID)) (void)app.shell().remove_tray(SYSMON_TRAY_ID);
}

void reset_sysmon_tray(App& app) {
  SysmonState* monitor = app.state_of<SysmonState>();
  if (monitor == nullptr) return;
  // The flag goes up before the wake-up, so the pass that it starts already sees it.
  monitor->forget_tray.store(true);
  wake_sysmon_thread(*monitor);
}

void on_sysmon_tray_menu(App& app, std::string_view id) {
  // Other ids are ignored. Every id sysmon_tray_menu gives out must therefore keep this prefix.
  if (id.size() < 4 || !id.starts_with("sys-")) return;
  app.links().show_window(WindowTarget::System, std::max<std::int64_t>(wall_time_ms(app), 0));
}

}  // namespace cv::app
