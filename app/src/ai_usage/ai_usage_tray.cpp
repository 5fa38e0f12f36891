/*
 * Turns a copy of the usage view into a tray icon: a ring painted pixel by pixel and a menu built
 * as plain data. An update is carried to the UI thread, where a stale version is dropped before
 * the icon is created, changed or removed. Ids of limit rows and ring choices hold positions in
 * the provider and window lists, so building the menu and resolving a click must count in the same
 * way. A click is resolved against the view current at that time, and then sets the ring choice,
 * wakes the refresh thread or opens the AI window.
 */
#include "ai_usage/ai_usage_tray.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "ai_usage/commands.hpp"
#include "cv/log.hpp"
#include "kernel/language.hpp"
#include "kernel/links.hpp"
#include "kernel/state.hpp"
#include "tray/tray_palette.hpp"
#include "tray/tray_texts.hpp"

namespace cv::app {

namespace {

using tray_palette::kAmber;
using tray_palette::kGreen;
using tray_palette::kRed;
using tray_palette::kTrack;
using tray_palette::Rgba;

constexpr Rgba kNoHeadline{0xa0, 0xa0, 0xa0, 0xc8};

// In pixels. The centre of 32 lies on the corner between pixels 31 and 32, so the ring is
// symmetric, and the outer radius of 30 leaves room for its soft edge.
constexpr int kSize = 64;
constexpr double kCentre = 32.0;
constexpr double kInner = 17.2;
constexpr double kOuter = 30.0;

Rgba level_colour(double headline) {
  // The limits are inclusive and compare the unrounded figure: 84.6 is still amber although the
  // menu prints it as 85%.
  if (headline >= 85.0) return kRed;
  if (headline >= 60.0) return kAmber;
  return kGreen;
}

// The window's label: its id's tray text when the table has one, else its own label.
std::string window_label(records::Language language, const records::UsageWindow& window) {
  const std::string_view text = tray_text(language, window.id);
  return text.empty() ? window.label : std::string(text);
}

// Halves round up, as the AI tab's figures do, so that both read the same number.
std::string whole_percent(double percent) {
  // 2.5 becomes 3 here, where "%.0f" alone would round the tie to the even 2.
  double rounded = std::floor(percent + 0.5);
  if (rounded == 0.0) rounded = 0.0;  // no "-0"
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", rounded);
  return text;
}

// Why the menu shows no figures: the reason of the provider it would show (the chosen one,
// else the first), as a failed fetch without earlier figures is not a tool without percentages.
std::string no_figures_text(records::Language language, const AiUsageView& view) {
  const auto p = tray_provider(view);
  const ProviderUsage* entry = p ? &view.providers[*p] : view.providers.empty() ? nullptr : &view.providers.front();
  if (entry != nullptr && entry->error) {
    // Only these four reasons have a text of their own, under keys such as "err_offline"; any
    // other error falls through to the general line.
    for (std::string_view word : {"rate_limited", "offline", "login_expired", "no_data"}) {
      if (*entry->error == word) return std::string(tray_text(language, "err_" + std::string(word)));
    }
  }
  return std::string(tray_text(language, "no_percent"));
}

// Prefix "ai-ring-", p 1, middle "-" and w 0 give "ai-ring-1-0". find_ring_target compares against
// ids made here, so builder and lookup must pass the same pieces.
std::string position_id(std::string_view prefix, std::size_t p, std::string_view middle, std::size_t w) {
  return std::string(prefix) + std::to_string(p) + std::string(middle) + std::to_string(w);
}

void apply_ai_usage_tray(App& app, std::uint64_t version, const AiUsageView& view) {
  AiUsageState* found = app.state_of<AiUsageState>();
  if (found == nullptr) return;
  AiUsageState& ai = *found;
  // An equal version passes on purpose: rebuild_ai_usage_tray sends the current one again to
  // redraw the menu in another language.
  if (version < ai.tray_version) return;  // a later change is already shown
  // Noted before the removal below, so an older view arriving late cannot bring the icon back.
  ai.tray_version = version;
  shell::Shell& shell = app.shell();
  if (!view.tray_enabled || view.providers.empty()) {
    if (shell.has_tray(kAiTray)) (void)shell.remove_tray(kAiTray);
    return;
  }
  const records::Language language = current_language(ai.shared());
  shell::RgbaImage ring = draw_ai_ring(view.headline);
  shell::TrayMenu menu = ai_usage_tray_menu(language, view, wall_time_ms(app));
  const std::string tooltip(tray_text(language, "tooltip"));
  if (!shell.has_tray(kAiTray)) {
    shell::TrayIconSpec spec;
    spec.id = std::string(kAiTray);
    spec.tooltip = tooltip;
    spec.image = std::move(ring);
    spec.menu = std::move(menu);
    spec.menu_on_left_click = true;
    // Holds the application by reference, so it must outlive the tray icon.
    spec.on_click = [&app](const std::string& id) { on_ai_tray_menu(app, id); };
    // A failure is only logged. The shell then still has no such tray, so the next update tries to
    // create it again.
    if (auto created = shell.create_tray(std::move(spec)); !created)
      log::warn(kAiUsageTarget, "failed to create AI usage tray icon", {{"error", created.error().text()}});
    return;
  }
  (void)shell.set_tray_image(kAiTray, std::move(ring));
  // The menu is plain data here; replacing it is its one operation that can fail.
  if (auto set = shell.set_tray_menu(kAiTray, std::move(menu)); !set)
    log::warn(kAiUsageTarget, "ai usage menu", {{"error", set.error().text()}});
  (void)shell.set_tray_tooltip(kAiTray, tooltip);
}

}  // namespace

shell::RgbaImage draw_ai_ring(std::optional<double> headline) {
  // Starts fully transparent; pixels the ring does not touch are skipped and stay so.
  shell::RgbaImage image{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4, 0)};
  for (int r = 0; r < kSize; ++r) {
    for (int c = 0; c < kSize; ++c) {
      // Measured from the middle of the pixel, hence the half.
      const double x = c + 0.5 - kCentre;
      const double y = r + 0.5 - kCentre;
      const double d = std::sqrt(x * x + y * y);
      // Fades each edge over one pixel: at the inner edge a distance of 16.7 gives 0, 17.2 gives
      // 0.5 and 17.7 gives 1. The second factor does the same in reverse at the outer edge.
      const double coverage = std::clamp(d - kInner + 0.5, 0.0, 1.0) * std::clamp(kOuter - d + 0.5, 0.0, 1.0);
      if (coverage == 0.0) continue;
      // With x first and y negated the angle starts at the top and grows clockwise: the right side
      // is 0.25, and the left side comes out as -0.25, which the next step turns into 0.75.
      double u = std::atan2(x, -y) / (2 * std::numbers::pi);
      if (u < 0) u += 1.0;
      // Adding 1 to a tiny negative fraction can round to exactly 1. This keeps u below 1, so that
      // a headline of 100 fills the whole ring.
      if (u >= 1.0) u = 0.0;
      Rgba colour = kNoHeadline;
      if (headline) {
        const double fill = std::clamp(*headline, 0.0, 100.0) / 100.0;
        // Strictly greater, so 0% colours nothing, not even the pixels at the top. Figures above
        // 100 count as a full ring.
        colour = fill > u ? level_colour(*headline) : kTrack;
      }
      // Only alpha is scaled by the coverage, as the colours are not premultiplied: grey with
      // alpha 200 at half coverage gets 100.
      const double alpha = std::clamp(std::round(coverage * colour.a), 0.0, 255.0);
      // Rows follow each other with four bytes a pixel: row 1, column 2 starts at (64 + 2) * 4 =
      // 264.
      const auto at = static_cast<std::size_t>((r * kSize + c) * 4);
      image.pixels[at] = colour.r;
      image.pixels[at + 1] = colour.g;
      image.pixels[at + 2] = colour.b;
      image.pixels[at + 3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return image;
}

std::optional<std::size_t> tray_provider(const AiUsageView& view) {
  const auto& providers = view.providers;
  auto position_of = [&](const std::string& provider) -> std::optional<std::size_t> {
    auto it = std::ranges::find(providers, provider, &ProviderUsage::provider);
    if (it == providers.end()) return std::nullopt;
    return static_cast<std::size_t>(it - providers.begin());
  };
  // The chosen provider is taken even when it has no percentage, so the menu can give the reason
  // for that tool. A choice whose provider is not in the list moves on to the next rule.
  if (view.ring) {
    if (auto p = position_of(view.ring->provider)) return p;
  }
  if (view.ring_shows) {
    if (auto p = position_of(view.ring_shows->provider)) return p;
  }
  for (std::size_t p = 0; p < providers.size(); ++p) {
    if (std::ranges::any_of(providers[p].windows, [](const auto& w) { return w.used_percent.has_value(); })) return p;
  }
  return std::nullopt;
}

shell::TraySubmenu build_ring_submenu(records::Language language, const AiUsageView& view) {
  shell::TraySubmenu sub{"ai-ring", std::string(tray_text(language, "ring"))};
  sub.items.emplace_back(
      shell::TrayCheckItem{"ai-ring-auto", std::string(tray_text(language, "ring_auto")), !view.ring.has_value()});
  for (std::size_t p = 0; p < view.providers.size(); ++p) {
    const ProviderUsage& entry = view.providers[p];
    for (std::size_t w = 0; w < entry.windows.size(); ++w) {
      const records::UsageWindow& window = entry.windows[w];
      // Windows without a percentage are skipped but still counted: if window 0 has none, the
      // first item ends in "-1".
      if (!window.used_percent) continue;
      // A choice whose window has no percentage leaves every item unchecked, the automatic one
      // too, since a choice is still stored.
      const bool checked = view.ring == RingChoice{entry.provider, window.id};
      sub.items.emplace_back(shell::TrayCheckItem{position_id("ai-ring-", p, "-", w),
                                                  entry.name + " \u00b7 " + window_label(language, window), checked});
    }
  }
  return sub;
}

shell::TrayMenu ai_usage_tray_menu(records::Language language, const AiUsageView& view, std::int64_t now_ms) {
  shell::TrayMenu menu;
  menu.items.emplace_back(shell::TrayTextItem{"ai-refresh", std::string(tray_text(language, "refresh"))});
  menu.items.emplace_back(shell::TraySeparator{});
  // Follows the limit rows, not the header: a provider without percentages shows its name and then
  // the line that explains why.
  bool any_row = false;
  if (auto p = tray_provider(view)) {
    const ProviderUsage& entry = view.providers[*p];
    const std::string header = entry.plan ? entry.name + " " + *entry.plan : entry.name;
    menu.items.emplace_back(shell::TrayTextItem{"ai-h" + std::to_string(*p), header, false});
    for (std::size_t w = 0; w < entry.windows.size(); ++w) {
      const records::UsageWindow& window = entry.windows[w];
      if (!window.used_percent) continue;
      any_row = true;
      const double percent = *window.used_percent;
      menu.items.emplace_back(shell::TrayTextItem{
          position_id("ai-p", *p, "-w", w),
          usage_bar_text(percent) + "  " + whole_percent(percent) + "%  " + window_label(language, window)});
      if (window.resets_at) {
        // Checked: a reset time far off must not overflow the subtraction.
        std::int64_t left = 0;
        // The subtraction can overflow only when the two signs differ, so the sign of the reset
        // time tells the direction. The far past becomes the minimum, which format_reset_duration
        // then shows as zero.
        if (__builtin_sub_overflow(*window.resets_at, now_ms, &left))
          left = *window.resets_at < 0 ? INT64_MIN : INT64_MAX;
        const std::string text = fill_placeholder(std::string(tray_text(language, "resets_in")), "{left}",
                                                  format_reset_duration(language, left));
        menu.items.emplace_back(shell::TrayTextItem{position_id("ai-r", *p, "-w", w), text, false});
      }
    }
  }
  if (!any_row) menu.items.emplace_back(shell::TrayTextItem{"ai-none", no_figures_text(language, view), false});
  menu.items.emplace_back(shell::TraySeparator{});
  menu.items.emplace_back(build_ring_submenu(language, view));
  menu.items.emplace_back(shell::TrayTextItem{"ai-open", std::string(tray_text(language, "open"))});
  return menu;
}

std::optional<RingChoice> find_ring_target(const AiUsageView& view, std::string_view id) {
  for (std::size_t p = 0; p < view.providers.size(); ++p) {
    const ProviderUsage& entry = view.providers[p];
    for (std::size_t w = 0; w < entry.windows.size(); ++w) {
      // The same skip as in build_ring_submenu, so only ids that this view's menu would offer are
      // found; others give none.
      if (!entry.windows[w].used_percent) continue;
      if (position_id("ai-ring-", p, "-", w) == id) return RingChoice{entry.provider, entry.windows[w].id};
    }
  }
  return std::nullopt;
}

std::string format_reset_duration(records::Language language, std::int64_t ms_left) {
  // A reset time already past counts as zero minutes.
  const std::int64_t ms = std::max<std::int64_t>(ms_left, 0);
  // Rounded up without the overflow of adding 59999 first.
  const std::int64_t minutes = ms / 60000 + (ms % 60000 != 0 ? 1 : 0);
  const std::int64_t days = minutes / 1440;
  const std::int64_t hours = minutes % 1440 / 60;
  const std::int64_t mins = minutes % 60;
  // Chosen from the rounded minutes: 3,540,001 ms is 60 minutes and takes the hour form, not
  // "60m". From 1440 minutes on, days and hours are used: 1500 minutes are 1 day and 1 hour.
  const std::string_view key = minutes < 60 ? "dur_m" : minutes < 1440 ? "dur_hm" : "dur_dh";
  std::string text(tray_text(language, key));
  text = fill_placeholder(std::move(text), "{d}", std::to_string(days));
  text = fill_placeholder(std::move(text), "{h}", std::to_string(hours));
  return fill_placeholder(std::move(text), "{m}", std::to_string(mins));
}

void update_ai_usage_tray(App& app, std::uint64_t version, AiUsageView view) {
  // Already on the UI thread the work is done at once; otherwise the job takes the view along, as
  // this call's own copy ends with it.
  if (app.shell().on_ui_thread()) {
    apply_ai_usage_tray(app, version, view);
    return;
  }
  // Nothing is held while the UI thread works; after the loop has ended the job is refused.
  (void)app.shell().run_on_ui_thread(
      [&app, version, view = std::move(view)] { apply_ai_usage_tray(app, version, view); });
}

void rebuild_ai_usage_tray(App& app) {
  AiUsageState* ai = app.state_of<AiUsageState>();
  if (ai == nullptr) return;
  // Version and view are read under one lock, so the view cannot be newer than the version sent
  // with it.
  auto [version, view] = versioned_snapshot(*ai);
  update_ai_usage_tray(app, version, std::move(view));
}

void on_ai_tray_menu(App& app, std::string_view id) {
  AiUsageState* ai = app.state_of<AiUsageState>();
  if (ai == nullptr) return;
  // The order of the tests matters: this id also starts with "ai-ring-", and every id here starts
  // with "ai-".
  if (id == "ai-ring-auto") {
    (void)commands::ai_set_ring(app, std::nullopt);
  } else if (id == "ai-refresh") {
    // Only queues a wake-up, so the click does not wait for the readers.
    wake_ai_usage_thread(*ai);
  } else if (id.starts_with("ai-ring-")) {
    // An id that names no window with a percentage in the current view does nothing.
    if (auto choice = find_ring_target(usage_snapshot(*ai), id)) (void)commands::ai_set_ring(app, std::move(choice));
  } else if (id.starts_with("ai-")) {
    // Reached by "ai-open" and also by the limit rows, such as "ai-p0-w1", so a click on a figure
    // opens the AI window.
    app.links().show_window(WindowTarget::Ai, std::max<std::int64_t>(wall_time_ms(app), 0));
  }
}

}  // namespace cv::app
