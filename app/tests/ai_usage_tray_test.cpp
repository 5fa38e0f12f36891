/*
 * Checks what the AI usage tray shows and what its clicks do. The ring's pixels, the reset times
 * and the usage bars are tested as plain functions first. The fixture then sets the tools'
 * answers, refreshes, and reads the icon and the menu back from the test shell as lines of text.
 * The later tests cover an icon that comes and goes, failures of the shell, and a refresh that
 * races with switching the tray off.
 */
#include "ai_usage/ai_usage_tray.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ai_usage/commands.hpp"
#include "app_fixture.hpp"
#include "cv/core/settings.hpp"
#include "cv/testing/log_capture.hpp"
#include "tray/tray_texts.hpp"

namespace cv::app {
namespace {

using records::Language;
using records::UsageWindow;

// Channels are ints so that a failed comparison prints numbers, not characters, and so that the
// bytes of an image widen without a cast.
struct Pixel {
  int r, g, b, a;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

// Pixels lie row after row, four bytes each, in an image 64 wide: row 5, column 33 starts at (5 *
// 64 + 33) * 4 = 1412.
Pixel pixel(const shell::RgbaImage& image, int row, int col) {
  const auto at = static_cast<std::size_t>((row * 64 + col) * 4);
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

// The three level colours are opaque, while the track and the grey of a missing headline let the
// background through.
constexpr Pixel kRed{0xef, 0x44, 0x44, 255}, kAmber{0xf5, 0x9e, 0x0b, 255}, kGreen{0x22, 0xc5, 0x5e, 255},
    kTrack{0xff, 0xff, 0xff, 0x46}, kGrey{0xa0, 0xa0, 0xa0, 0xc8};

TEST(DrawAiRing, EdgesAndLevelsAsTheRingShowsThem) {
  const auto grey = draw_ai_ring(std::nullopt);
  EXPECT_EQ(grey.width, 64u);
  // 64 * 64 * 4 bytes. Fatal, because pixel indexes the buffer without a check of its own.
  ASSERT_EQ(grey.pixels.size(), 16384u);
  for (int r = 0; r < 64; ++r) {
    for (int c = 0; c < 64; ++c) {
      // Distance from the pixel's centre to the middle of the image, hence the half. Pixels
      // between 16.7 and 17.7 and between 29.5 and 30.5 are not checked, since the edges of the
      // ring are smoothed there.
      const double x = c + 0.5 - 32, y = r + 0.5 - 32, d = std::sqrt(x * x + y * y);
      if (d <= 16.7 || d >= 30.5) {
        EXPECT_EQ(pixel(grey, r, c), (Pixel{0, 0, 0, 0})) << r << "," << c;
      }
      if (d >= 17.7 && d <= 29.5) {
        EXPECT_EQ(pixel(grey, r, c), kGrey) << r << "," << c;
      }
    }
  }
  // Fully covered pixels: just right of 12 o'clock, just above and below 3 o'clock, 9 o'clock.
  struct Case {
    std::string name;
    std::optional<double> headline;
    Pixel past_twelve, before_three, after_three, at_nine;
  };
  // A percent is 3.6 degrees clockwise from 12 o'clock: 25 ends at 90, 60 at 216, still short of 9
  // o'clock at 270, and 84.9 at about 306, past it. Values outside 0 to 100 are drawn as the
  // nearer end.
  const Case cases[] = {
      {"0 is all track", 0.0, kTrack, kTrack, kTrack, kTrack},
      {"25 fills the quarter to 3 o'clock", 25.0, kGreen, kGreen, kTrack, kTrack},
      {"59.99 is green", 59.99, kGreen, kGreen, kGreen, kTrack},
      {"60 is amber", 60.0, kAmber, kAmber, kAmber, kTrack},
      {"84.9 is amber", 84.9, kAmber, kAmber, kAmber, kAmber},
      {"85 is red", 85.0, kRed, kRed, kRed, kRed},
      {"100 is all red", 100.0, kRed, kRed, kRed, kRed},
      {"150 is all red", 150.0, kRed, kRed, kRed, kRed},
      {"-5 is all track", -5.0, kTrack, kTrack, kTrack, kTrack},
  };
  for (const auto& c : cases) {
    const auto ring = draw_ai_ring(c.headline);
    // Row 5, column 33 has its centre 1.5 right of the middle and 26.5 above it, well inside the
    // band, so no smoothed edge can blur the colour. The other three points lie just as deep in
    // the ring.
    EXPECT_EQ(pixel(ring, 5, 33), c.past_twelve) << c.name;
    EXPECT_EQ(pixel(ring, 30, 58), c.before_three) << c.name;
    EXPECT_EQ(pixel(ring, 33, 58), c.after_three) << c.name;
    EXPECT_EQ(pixel(ring, 32, 5), c.at_nine) << c.name;
  }
}

TEST(FormatResetDuration, WholeMinutesRoundedUp) {
  // One millisecond over 59 minutes makes 60, so "1h 0m"; one over 23 h 59 min makes a full day,
  // and from there on minutes are left out. The largest value is there because rounding up by
  // adding before dividing would overflow. A time already past gives "0m".
  const std::pair<std::int64_t, std::string> cases[] = {
      // clang-format off
      {-5000, "0m"},           {0, "0m"},           {1, "1m"},          {3'540'000, "59m"},
      {3'540'001, "1h 0m"},    {86'340'000, "23h 59m"}, {86'340'001, "1d 0h"}, {90'000'000, "1d 1h"},
      {INT64_MAX, "106751991167d 7h"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(format_reset_duration(Language::En, ms), text) << ms;
  EXPECT_EQ(format_reset_duration(Language::Fr, 90'000'000), "1 j 1 h");
}

TEST(UsageBarText, TwentyFiveCharacters) {
  auto bar = [](int used) {
    std::string text;
    for (int i = 0; i < 25; ++i) text += i < used ? "\u2583" : "\u2581";
    return text;
  };
  // A character stands for 4 %, and halves go up: 2 % is 0.5 and gives 1, 50 % is 12.5 and gives
  // 13. Values beyond the ends are clamped, and NaN gives an empty bar.
  const std::pair<double, int> cases[] = {{0, 0}, {2, 1}, {50, 13}, {100, 25}, {120, 25}, {-3, 0}, {std::nan(""), 0}};
  for (const auto& [percent, used] : cases) EXPECT_EQ(usage_bar_text(percent), bar(used)) << percent;
}

// The menu as lines: "id: text", "[x] id: text" for check items, "(off)" for disabled ones,
// "--" for separators, a submenu's items indented under it.
void lines_of(const std::vector<shell::TrayItem>& items, const std::string& indent, std::vector<std::string>& out) {
  // What is neither text, check item nor submenu falls to the last branch and is written as a
  // separator.
  for (const auto& item : items) {
    if (auto* t = std::get_if<shell::TrayTextItem>(&item))
      out.push_back(indent + t->id + ": " + t->text + (t->enabled ? "" : " (off)"));
    else if (auto* c = std::get_if<shell::TrayCheckItem>(&item))
      out.push_back(indent + (c->checked ? "[x] " : "[ ] ") + c->id + ": " + c->text);
    else if (auto* s = std::get_if<shell::TraySubmenu>(&item)) {
      // The submenu's own line comes before its items, so the output reads from top to bottom like
      // the menu on the screen.
      out.push_back(indent + s->id + ": " + s->text + " >");
      lines_of(s->items, indent + "  ", out);
    } else out.emplace_back(indent + "--");
  }
}
std::vector<std::string> lines(const shell::TrayMenu& menu) {
  std::vector<std::string> out;
  lines_of(menu.items, "", out);
  return out;
}

// Three windows for three cases: a known id with a figure, one without a percentage, and an id the
// tray has no text for, which appears under its own label. Their positions 0, 1 and 2 return in
// the menu ids.
records::ProviderUsage claude() {
  return {"claude", "Claude", "Max",
          {UsageWindow{"five_hour", "five hour", 40.0, test::kNowMs + 3'600'000, {}},
           UsageWindow{"weekly_opus", "weekly opus", std::nullopt, {}, {}},
           UsageWindow{"odd", "Odd window", 12.5, {}, {}}},
          "live", test::kNowMs, {}};
}
// Has the same 40 % as Claude to force a tie. The reset lies 90,000,000 ms ahead, 25 hours, which
// reads "1d 1h".
records::ProviderUsage codex() {
  return {"codex", "Codex", {}, {UsageWindow{"five_hour", "5h", 40.0, test::kNowMs + 90'000'000, {}}}, "local", {}, {}};
}
// Its one window has no percentage, so it can be stored as a choice but not shown by the ring.
records::ProviderUsage antigravity() {
  return {"antigravity", "Antigravity", {}, {UsageWindow{"quota_hit", "quota", std::nullopt, test::kNowMs, {}}},
          "local", {}, {}};
  // clang-format on
}

class AiTray : public test::AppFixture {
 protected:
  AiTray() {
    // The expected texts are in English, so the language is set here and does not depend on the
    // machine.
    environment["LANG"] = "en_US.UTF-8";
    ai_tools->claude = claude();
    ai_tools->codex = codex();
    ai_tools->antigravity = antigravity();
  }
  // The refresh is forced so that changed answers of the tools are asked for again, and the pump
  // lets the shell finish its queued work before a test reads the tray.
  void refresh() {
    refresh_ai_usage(app, true);
    shell.pump();
  }
  std::vector<std::string> menu() { return lines(shell.tray(kAiTray)->menu); }
};

TEST_F(AiTray, TheMenuFollowsTheChoiceTheRingAndTheLanguage) {
  refresh();
  auto tray = shell.tray(kAiTray);
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->tooltip, "AI usage");
  EXPECT_TRUE(tray->menu_on_left_click);
  // The image is compared with a freshly drawn ring, so this test depends on the figure chosen and
  // not on the drawing.
  EXPECT_EQ(tray->image->pixels, draw_ai_ring(40.0).pixels);
  const std::string forty = usage_bar_text(40) + "  40%  ";
  // Automatic: Codex's 40 % is the later of the equal five-hour limits.
  EXPECT_EQ(menu(),
            (std::vector<std::string>{"ai-refresh: Refresh", "--", "ai-h1: Codex (off)",
                                      "ai-p1-w0: " + forty + "5-hour", "ai-r1-w0: resets in 1d 1h (off)", "--",
                                      "ai-ring: Track >", "  [x] ai-ring-auto: Automatic (highest 5-hour limit)",
                                      "  [ ] ai-ring-0-0: Claude · 5-hour", "  [ ] ai-ring-0-2: Claude · Odd window",
                                      "  [ ] ai-ring-1-0: Codex · 5-hour", "ai-open: Open AI Usage…"}));

  // A chosen window: its provider's block, its item checked, and a label of its own.
  ASSERT_TRUE(shell.click_tray(kAiTray, "ai-ring-0-2"));
  // The ids count positions in the provider's own list, not rows: the window without a percentage
  // has no row, so w0 is followed by w2. 12.5 % is written as 13 %, while the ring is drawn from
  // the unrounded 12.5.
  EXPECT_EQ(menu(), (std::vector<std::string>{
                        "ai-refresh: Refresh", "--", "ai-h0: Claude Max (off)", "ai-p0-w0: " + forty + "5-hour",
                        "ai-r0-w0: resets in 1h 0m (off)", "ai-p0-w2: " + usage_bar_text(12.5) + "  13%  Odd window",
                        "--", "ai-ring: Track >", "  [ ] ai-ring-auto: Automatic (highest 5-hour limit)",
                        "  [ ] ai-ring-0-0: Claude · 5-hour", "  [x] ai-ring-0-2: Claude · Odd window",
                        "  [ ] ai-ring-1-0: Codex · 5-hour", "ai-open: Open AI Usage…"}));
  EXPECT_EQ(shell.tray(kAiTray)->image->pixels, draw_ai_ring(12.5).pixels);

  // A stored choice without a percentage: automatic ring, nothing checked, the choice's provider listed.
  ASSERT_TRUE(commands::ai_set_ring(app, RingChoice{"antigravity", "quota_hit"}));
  shell.pump();
  // The ring falls back to Codex while the stored choice stays, which is why the menu below still
  // lists Antigravity.
  EXPECT_EQ(usage_snapshot(state_of<AiUsageState>()).ring_shows, (RingChoice{"codex", "five_hour"}));
  const auto stored = menu();
  // Skips the refresh item and the first separator to reach the provider's block: its header and,
  // in place of bars, the reason.
  EXPECT_EQ(
      std::vector<std::string>(stored.begin() + 2, stored.begin() + 4),
      (std::vector<std::string>{"ai-h2: Antigravity (off)", "ai-none: Does not report a quota percentage (off)"}));
  // Automatic is not ticked although the ring behaves that way, because a choice is still stored.
  EXPECT_EQ(stored[6], "  [ ] ai-ring-auto: Automatic (highest 5-hour limit)");

  // After app_set_language "fr" the tray speaks French.
  EXPECT_EQ(call("app_set_language", R"({"language":"fr"})").rfind("ok ", 0), 0u);
  // The language command alone has to rebuild the tray; no refresh is made before the texts are
  // read.
  shell.pump();
  const auto french = menu();
  EXPECT_EQ(french.front(), "ai-refresh: Actualiser");
  EXPECT_EQ(french.back(), "ai-open: Ouvrir l’utilisation de l’IA…");
  EXPECT_EQ(shell.tray(kAiTray)->tooltip, "Utilisation de l’IA");
}

TEST_F(AiTray, WithoutFiguresTheMenuSaysWhyInsteadOfBlamingTheTool) {
  struct Case {
    std::string name;
    std::optional<std::string> error;
    std::string row;
  };
  const Case cases[] = {
      {"a tool that gives no percentage", std::nullopt, "ai-none: Does not report a quota percentage (off)"},
      {"offline with no earlier figures", "offline", "ai-none: Offline; trying again shortly (off)"},
      {"an expired login", "login_expired", "ai-none: Claude Code login expired (off)"},
      // Last: it holds the live fetches back for a while.
      {"rate limited with no earlier figures", "rate_limited",
       "ai-none: Rate limited by the provider; trying again shortly (off)"},
  };
  // With Claude as the one tool left, the row can come from no other provider.
  ai_tools->codex.reset();
  ai_tools->antigravity.reset();
  for (const auto& c : cases) {
    ai_tools->claude = records::ProviderUsage{"claude", "Claude", {}, {}, "live", {}, c.error};
    // Past the wait between live fetches.
    monotonic->advance(std::chrono::hours(1));
    refresh();
    const auto shown = menu();
    // Fatal, because the next line reads the third row. With nothing for the ring to show there is
    // no header, so the reason stands right after the separator.
    ASSERT_GE(shown.size(), 3u) << c.name;
    EXPECT_EQ(shown[2], c.row) << c.name;
  }
}

TEST_F(AiTray, PercentagesRoundAsInTheAiTab) {
  // Halves go up, as in the AI tab: 40.5 % is 41 % in both.
  ai_tools->codex.reset();
  ai_tools->antigravity.reset();
  ai_tools->claude = records::ProviderUsage{
      "claude", "Claude", {}, {UsageWindow{"five_hour", "five hour", 40.5, {}, {}}}, "live", test::kNowMs, {}};
  refresh();
  // Row 3 follows the refresh item, the separator and the header. Rounding halves to the even
  // number would give 40 here, which is why 40.5 was picked.
  EXPECT_EQ(menu()[3], "ai-p0-w0: " + usage_bar_text(40.5) + "  41%  5-hour");
}

TEST_F(AiTray, ClicksGoWhereTheirIdsSay) {
  refresh();
  // No usage thread runs in this test, so a channel of its own takes the place of the thread's,
  // and a wake-up can be seen at the receiving end.
  auto [sender, receiver] = rt::channel<AiUsageWake>();
  state_of<AiUsageState>().wake.with([&](auto& slot) { slot = std::move(sender); });
  struct Case {
    std::string id;
    std::optional<RingChoice> ring;  // after the click
    bool woken;
    bool opens_ai_tab;
  };
  // The cases run in order on one state: the ring chosen by the first is still there after
  // "ai-ring-9-9", which shows that an id beyond the list changes nothing, until "ai-ring-auto"
  // clears it.
  const Case cases[] = {
      {"ai-ring-1-0", RingChoice{"codex", "five_hour"}, false, false},
      {"ai-ring-9-9", RingChoice{"codex", "five_hour"}, false, false},  // the list is shorter: nothing
      {"ai-ring-auto", std::nullopt, false, false},
      {"ai-refresh", std::nullopt, true, false},
      {"ai-open", std::nullopt, false, true},
      {"ai-p1-w0", std::nullopt, false, true},
      {"ai-h1", std::nullopt, false, true},  // disabled in the menu; the handler alone still opens
      {"other", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    // Drops the calls and events of the click before, so that an earlier window event cannot be
    // taken for this one's.
    shell.take_window_calls();
    shell.clear_emitted();
    // Called directly and not through the shell, so that ids the menu has disabled or does not
    // contain reach the handler as well.
    on_ai_tray_menu(app, c.id);
    shell.pump();
    EXPECT_EQ(usage_snapshot(state_of<AiUsageState>()).ring, c.ring) << c.id;
    // Reading also takes the wake-up out of the channel, so the next case starts with an empty
    // one.
    EXPECT_EQ(receiver.try_recv().has_value(), c.woken) << c.id;
    // A click counts as opening the tab when the shown event carries "ai"; merely bringing the
    // window forward would not be enough.
    bool shown_ai = false;
    for (const auto& e : shell.emitted())
      if (e.event == "window://shown" && e.payload.find(R"("tab":"ai")") != std::string::npos) shown_ai = true;
    EXPECT_EQ(shown_ai, c.opens_ai_tab) << c.id;
  }
  // The shell refuses the disabled header, although the handler above would have opened the tab
  // for the same id.
  EXPECT_FALSE(shell.click_tray(kAiTray, "ai-h1")) << "the header cannot be clicked";
}

TEST_F(AiTray, TheIconExistsOnlyWhileWantedAndAToolIsFound) {
  ai_tools->claude.reset();
  ai_tools->codex.reset();
  ai_tools->antigravity.reset();
  refresh();
  EXPECT_FALSE(shell.has_tray(kAiTray)) << "no provider";
  ai_tools->codex = codex();
  refresh();
  EXPECT_TRUE(shell.has_tray(kAiTray));
  // Throws away the calls made while the icon was created, so the next list holds those of a plain
  // update.
  shell.take_tray_calls();
  refresh();
  // An icon that exists is updated in place, in this order, and is not removed and created again,
  // which would show up as further calls.
  EXPECT_EQ(shell.take_tray_calls(), (std::vector<std::string>{"set_tray_image ai-usage", "set_tray_menu ai-usage",
                                                               "set_tray_tooltip ai-usage"}));
  ASSERT_TRUE(commands::ai_set_tray(app, false));
  EXPECT_FALSE(shell.has_tray(kAiTray));
  refresh();
  EXPECT_FALSE(shell.has_tray(kAiTray)) << "refreshes go on without the icon";
}

TEST_F(AiTray, FailuresOfTheShellAreLoggedAndTheNextUpdateTriesAgain) {
  auto faults = std::make_shared<shell::FaultTable>();
  shell.set_fault_hook(faults->hook());
  // The fault stays set until it is cleared, so the first refresh runs into it and the second,
  // after the reset, can create the icon.
  faults->set("create_tray", "ai-usage", shell::Error{shell::ErrorKind::platform, "no tray host"});
  cv::testing::LogCapture log;
  refresh();
  faults->set("create_tray", "ai-usage", std::nullopt);
  refresh();
  EXPECT_TRUE(shell.has_tray(kAiTray));
  // The icon exists by now, so this refresh updates it and fails at the menu alone, with a warning
  // of its own.
  faults->set("set_tray_menu", "ai-usage", shell::Error{shell::ErrorKind::platform, "the bus went away"});
  refresh();
  std::vector<std::string> warnings;
  for (const auto& line : log.lines)
    if (line.starts_with("WARN")) warnings.push_back(line);
  // Two failures give two warnings: the successful refresh between them adds none, and the icon
  // and its menu are reported with different texts.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "WARN corvantis_lib::ai_usage failed to create AI usage tray icon error=no tray host",
                          "WARN corvantis_lib::ai_usage ai usage menu error=the bus went away"}));
}

TEST_F(AiTray, SwitchingTheTrayOffWhileARefreshRunsLeavesNoIcon) {
  // A limit in real time for the whole loop, so that a slow machine ends with the number of the
  // round and not with an endless test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int round = 0; round < 200; ++round) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "round " << round;
    // Every round starts with the icon in place, so that its absence at the end is the work of the
    // switch.
    ASSERT_TRUE(commands::ai_set_tray(app, true));
    refresh();
    ASSERT_TRUE(shell.has_tray(kAiTray));
    // The refresh may read the tray setting before or after it is switched off on this thread.
    // Whichever comes first, an update that began with the icon wanted must not bring it back; 200
    // rounds give the two many chances to overlap.
    std::thread worker([&] { refresh_ai_usage(app, false); });
    ASSERT_TRUE(commands::ai_set_tray(app, false));
    worker.join();
    // After the join no new work can come from the refresh, and the pump carries out what it had
    // still queued, so a late update would be visible in the check below.
    shell.pump();
    ASSERT_FALSE(shell.has_tray(kAiTray)) << "round " << round;
  }
}

}  // namespace
}  // namespace cv::app
