/*
 * Checks the system monitor's tray icon from the pixels up to the host calls. The first tests take
 * the pure parts alone: the drawn bars, the key that decides when a picture is redrawn, and the
 * row and detail texts. The fixture tests then run the update by hand, without the monitor thread,
 * and compare the calls the headless host recorded, which are emptied at each reading. What the
 * tray remembers between two updates decides whether the next one creates the icon, replaces its
 * menu or only changes texts.
 */
#include "sysmon/sysmon_tray.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "cv/testing/log_capture.hpp"
#include "sysmon/sysmon.hpp"
#include "tray/tray_texts.hpp"

namespace cv::app {
namespace {

using records::Language;
using records::Shown;
using records::SysmonLoad;
using sysmon::SysMetric;

// Channels are widened to int, and the defaulted comparison lets a whole colour be matched at
// once, transparency included.
struct Pixel {
  int r, g, b, a;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

// The track is white at alpha 0x46, that is 70 of 255, while both bar colours are opaque.
constexpr Pixel kClear{0, 0, 0, 0}, kRed{0xef, 0x44, 0x44, 0xff}, kGreen{0x22, 0xc5, 0x5e, 0xff},
    kTrack{0xff, 0xff, 0xff, 0x46};

// Pixels lie row by row with four bytes each, so row 1, column 2 begins at byte (64 + 2) * 4 =
// 264. The width is fixed at 64 here; callers must pass a picture of that size and a row and
// column from 0 to 63.
Pixel pixel(const shell::RgbaImage& image, int row, int col) {
  const auto at = static_cast<std::size_t>((row * 64 + col) * 4);
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

// One column of the picture from row 0 to 63, as runs: "6 clear, 44 track, 8 green, 6 clear".
std::string column_runs(const shell::RgbaImage& image, int col) {
  // A colour outside these four, the amber of the middle level for one, reads as "other".
  auto name = [](const Pixel& p) -> std::string {
    if (p == kClear) return "clear";
    if (p == kTrack) return "track";
    if (p == kGreen) return "green";
    if (p == kRed) return "red";
    return "other";
  };
  std::string runs;
  int count = 0;
  std::string current;
  // The loop runs one row past the picture. That extra turn yields an empty name, which differs
  // from the last run and so gets it written out.
  for (int row = 0; row <= 64; ++row) {
    const std::string here = row < 64 ? name(pixel(image, row, col)) : "";
    if (here == current) {
      ++count;
      continue;
    }
    // The count is still 0 at the first row, when no run has been gathered yet, so nothing is
    // written then.
    if (count > 0) runs += (runs.empty() ? "" : ", ") + std::to_string(count) + " " + current;
    current = here;
    count = 1;
  }
  return runs;
}

TEST(DrawSysmonIcon, TwelvePercentProcessorAndNinetyPercentDisk) {
  const auto icon = draw_sysmon_icon({12.0, 90.0});
  ASSERT_EQ(icon.width, 64u);
  // 64 * 64 pixels of four bytes each.
  ASSERT_EQ(icon.pixels.size(), 16384u);
  for (int col = 0; col < 64; ++col) {
    std::string expected = "64 clear";
    // Bars are 14 columns wide with 6 between them. Two take 34 columns, which leaves 15 on each
    // side. The track covers 52 rows, from 6 to 57, and fills from the bottom: 12 % of 52 is 6.24,
    // drawn as 8 rows, and 90 % is 46.8, drawn as 48.
    if (col >= 15 && col <= 28) expected = "6 clear, 44 track, 8 green, 6 clear";
    if (col >= 35 && col <= 48) expected = "6 clear, 4 track, 48 red, 6 clear";
    EXPECT_EQ(column_runs(icon, col), expected) << "column " << col;
  }
}

TEST(DrawSysmonIcon, BarsAndTheirPlaces) {
  struct Case {
    std::string name;
    std::vector<std::optional<double>> bars;
    int column;
    std::string runs;
  };
  // The group of bars is centred: one starts at (64 - 14) / 2 = 25, and three take 3 * 14 + 2 * 6
  // = 54 columns, so they start at 5 and end at 58. The columns just inside and outside an edge
  // pin its place. A value of 0 and a missing value look alike here, though their keys differ.
  const Case cases[] = {
      {"one bar starts at 25", {50.0}, 25, "6 clear, 24 track, 28 green, 6 clear"},
      {"one bar ends at 38", {50.0}, 38, "6 clear, 24 track, 28 green, 6 clear"},
      {"left of one bar", {50.0}, 24, "64 clear"},
      {"three bars start at 5", {1.0, 2.0, 100.0}, 5, "6 clear, 48 track, 4 green, 6 clear"},
      {"the third of three ends at 58", {1.0, 2.0, 100.0}, 58, "6 clear, 52 red, 6 clear"},
      {"0 % is track only", {0.0}, 30, "6 clear, 52 track, 6 clear"},
      {"no data is track only", {std::nullopt}, 30, "6 clear, 52 track, 6 clear"},
      {"0.1 % is 4 px", {0.1}, 30, "6 clear, 48 track, 4 green, 6 clear"},
      {"no bars", {}, 30, "64 clear"},
  };
  for (const auto& c : cases) EXPECT_EQ(column_runs(draw_sysmon_icon(c.bars), c.column), c.runs) << c.name;
}

// The key holds what the picture depends on, a height and a level, so two loads with equal keys
// need no new picture.
TEST(BarKey, HeightsInStepsOfFourAndLevels) {
  struct Case {
    std::string name;
    std::optional<double> percent;
    BarKey key;
  };
  // A height is the share of 52 rows brought to the nearest multiple of four: 85 % gives 44.2 and
  // becomes 44, 60 % gives 31.2 and becomes 32. Anything above 0 gets at least 4, so that a small
  // load stays visible, and values over 100 % stop at 52. A NaN counts as 0, not as missing data.
  const Case cases[] = {
      {"no data", std::nullopt, {0, BarLevel::NoData}},
      {"0 % is level 1 without height", 0.0, {0, BarLevel::Green}},
      {"a NaN is level 1 without height", std::nan(""), {0, BarLevel::Green}},
      {"0.1 % is the least height", 0.1, {4, BarLevel::Green}},
      {"12 %", 12.0, {8, BarLevel::Green}},
      {"50 %", 50.0, {28, BarLevel::Green}},
      {"51 % has the key of 50 %", 51.0, {28, BarLevel::Green}},
      {"60 % is amber", 60.0, {32, BarLevel::Amber}},
      {"85 % is red", 85.0, {44, BarLevel::Red}},
      {"90 %", 90.0, {48, BarLevel::Red}},
      {"above 100 % is the whole track", 130.0, {52, BarLevel::Red}},
  };
  for (const auto& c : cases) EXPECT_EQ(bar_key(c.percent), c.key) << c.name;
}

TEST(SysmonTexts, RowsAndDetails) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  // Memory is 1.5 of 16 GiB, which is 9.375 % and reads as 9 %. The fields run from processor and
  // cores through memory and disk, used before total, to the mount.
  const SysmonLoad load{62.5, 8, 3 * kGiB / 2, 16 * kGiB, 100 * kGiB, 400 * kGiB, "/"};
  // A total of 0 stands for a metric without data. It must give the dash, since no percentage can
  // be formed from it.
  const SysmonLoad nothing{0.0, 1, 0, 0, 0, 0, {}};
  struct Case {
    std::string name;
    std::string text, expected;
  };
  // The row texts are compared with the bar function's own output, so these cases fix the number,
  // the spacing and the label but not how the bar itself looks.
  const Case cases[] = {
      {"62.5 shows 62", sysmon_row_text(Language::En, SysMetric::Cpu, load), usage_bar_text(62.5) + "  62%  CPU"},
      {"memory in use", sysmon_row_text(Language::En, SysMetric::Ram, load), usage_bar_text(9.375) + "  9%  RAM"},
      {"memory without data", sysmon_row_text(Language::En, SysMetric::Ram, nothing), "RAM  \u2013"},
      {"a disk not found", sysmon_row_text(Language::En, SysMetric::Disk, nothing), "Disk  \u2013"},
      {"cores", sysmon_detail_text(Language::En, SysMetric::Cpu, load), "8 cores"},
      {"cores in Russian", sysmon_detail_text(Language::Ru, SysMetric::Cpu, load), "Ядер: 8"},
      {"gibibytes labelled GB", sysmon_detail_text(Language::En, SysMetric::Ram, load), "1.5 / 16.0 GB"},
      {"the disk and its mount", sysmon_detail_text(Language::En, SysMetric::Disk, load), "100.0 / 400.0 GB \u00b7 /"},
      {"no disk is the dash alone", sysmon_detail_text(Language::En, SysMetric::Disk, nothing), "\u2013"},
      {"the open label", sysmon_open_label(Language::Fr), "Ouvrir Système…"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

// The menu as lines: "id: text", "(off)" for disabled items, "--" for separators.
std::vector<std::string> lines(const shell::TrayMenu& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu.items) {
    // Whatever is not a text item is written as "--", so a check item would look like a separator
    // here.
    if (auto* t = std::get_if<shell::TrayTextItem>(&item))
      out.push_back(t->id + ": " + t->text + (t->enabled ? "" : " (off)"));
    else out.emplace_back("--");
  }
  return out;
}

// Calls the tray functions directly on the test's thread, with English texts as the starting
// point.
class SysmonTrayHost : public test::AppFixture {
 protected:
  SysmonTrayHost() { environment["LANG"] = "en_US.UTF-8"; }
  // The icon must exist when this is called, as the result is dereferenced unchecked.
  std::vector<std::string> menu() { return lines(shell.tray(SYSMON_TRAY_ID)->menu); }
  // The tray calls that reached the host, the menu's own left out.
  std::vector<std::string> calls() {
    // A recorded call reads "operation tray item", so the space before the name finds the tray as
    // a whole word. Reading also empties the record, the calls left out included, and the next
    // reading starts from here.
    std::vector<std::string> out;
    for (auto& call : shell.take_tray_calls())
      if (call.find(" sysmon") != std::string::npos) out.push_back(std::move(call));
    return out;
  }
  const Shown cpu_and_disk{true, false, true};
};

TEST_F(SysmonTrayHost, ThePictureIsSetOnlyWhenTheBarKeyChanges) {
  const SysmonLoad fifty{50.0, 4, 1, 4, 90, 100, "/"};
  update_sysmon_tray(app, state_of<SysmonState>(), cpu_and_disk, fifty);
  auto tray = shell.tray(SYSMON_TRAY_ID);
  ASSERT_TRUE(tray);
  EXPECT_TRUE(tray->menu_on_left_click);
  // The title names only the chosen metrics. The tooltip, like the menu, covers all three, so
  // memory at 1 of 4 still appears there as 25 %.
  EXPECT_EQ(tray->title, "CPU 50%  Disk 90%");
  EXPECT_EQ(tray->tooltip, "CPU 50%  RAM 25%  Disk 90%");
  EXPECT_EQ(tray->image->pixels, draw_sysmon_icon({50.0, 90.0}).pixels);
  EXPECT_EQ(menu(),
            (std::vector<std::string>{"sys-m0: " + usage_bar_text(50) + "  50%  CPU", "sys-d0: 4 cores (off)",
                                      "sys-m1: " + usage_bar_text(25) + "  25%  RAM", "sys-d1: 0.0 / 0.0 GB (off)",
                                      "sys-m2: " + usage_bar_text(90) + "  90%  Disk", "sys-d2: 0.0 / 0.0 GB · / (off)",
                                      "--", "sys-open: Open System…"}));
  // The first build is one call that already carries picture, texts and menu; no separate setters
  // follow it.
  EXPECT_EQ(calls(), std::vector<std::string>{"create_tray sysmon"});

  const std::vector<std::string> texts = {"set_tray_item_text sysmon sys-m0", "set_tray_item_text sysmon sys-d0",
                                          "set_tray_item_text sysmon sys-m1", "set_tray_item_text sysmon sys-d1",
                                          "set_tray_item_text sysmon sys-m2", "set_tray_item_text sysmon sys-d2"};
  // Builds the call list of an ordinary update: six item texts first, then the picture if there is
  // a new one, then title and tooltip.
  auto with = [&](std::vector<std::string> middle) {
    std::vector<std::string> all = texts;
    all.insert(all.end(), middle.begin(), middle.end());
    all.insert(all.end(), {"set_tray_title sysmon", "set_tray_tooltip sysmon"});
    return all;
  };
  // 51 % has the key of 50 %: texts only.
  update_sysmon_tray(app, state_of<SysmonState>(), cpu_and_disk, SysmonLoad{51.0, 4, 1, 4, 90, 100, "/"});
  EXPECT_EQ(calls(), with({}));
  EXPECT_EQ(shell.tray(SYSMON_TRAY_ID)->title, "CPU 51%  Disk 90%");
  EXPECT_EQ(menu()[0], "sys-m0: " + usage_bar_text(51) + "  51%  CPU");
  // 70 % is amber and higher: a new picture.
  update_sysmon_tray(app, state_of<SysmonState>(), cpu_and_disk, SysmonLoad{70.0, 4, 1, 4, 90, 100, "/"});
  // 50 % had height 28 in green; 70 % is 36.4 rows, so 36 in amber. Both parts of the key differ,
  // and the picture call appears between the texts and the title.
  EXPECT_EQ(calls(), with({"set_tray_image sysmon"}));
  EXPECT_EQ(shell.tray(SYSMON_TRAY_ID)->image->pixels, draw_sysmon_icon({70.0, 90.0}).pixels);
}

TEST_F(SysmonTrayHost, AResetGivesTheSameIconANewMenuInTheLanguageInForce) {
  // The disk's total is 0, so its row and its bar have no data.
  const SysmonLoad load{12.0, 4, 1, 4, 0, 0, {}};
  update_sysmon_tray(app, state_of<SysmonState>(), {true, false, false}, load);
  (void)calls();
  EXPECT_EQ(call("app_set_language", R"({"language":"fr"})").rfind("ok ", 0), 0u);
  // The rebuild that follows the language change is queued for the UI thread. Without the pump the
  // flag checked next would not be set yet.
  shell.pump();
  EXPECT_TRUE(state_of<SysmonState>().forget_tray.load()) << "the main tray's rebuild asked for a new menu";
  update_sysmon_tray(app, state_of<SysmonState>(), {true, false, true}, load);
  // The icon stays and only its menu is replaced, so there is no create call, and no item texts
  // either, because the new menu already holds them. The picture changes as well, as the choice
  // now has a second bar.
  EXPECT_EQ(calls(), (std::vector<std::string>{"set_tray_menu sysmon", "set_tray_image sysmon", "set_tray_title sysmon",
                                               "set_tray_tooltip sysmon"}));
  EXPECT_EQ(menu(), (std::vector<std::string>{"sys-m0: " + usage_bar_text(12) + "  12%  CPU", "sys-d0: 4 cœurs (off)",
                                              "sys-m1: " + usage_bar_text(25) + "  25%  RAM",
                                              "sys-d1: 0.0 / 0.0 GB (off)", "sys-m2: Disque  \u2013",
                                              "sys-d2: \u2013 (off)", "--", "sys-open: Ouvrir Système…"}));
  EXPECT_EQ(shell.tray(SYSMON_TRAY_ID)->title, "CPU 12%  Disque \u2013");
  EXPECT_EQ(shell.tray(SYSMON_TRAY_ID)->image->pixels, draw_sysmon_icon({12.0, std::nullopt}).pixels);
}

TEST_F(SysmonTrayHost, FailedBuildsAreLoggedOnEveryPassAndKeepNothing) {
  cv::testing::LogCapture log;
  const SysmonLoad load{12.0, 4, 1, 4, 0, 0, {}};
  // Refuses both ways of getting a menu onto the host, creating the icon and replacing its menu,
  // and lets the other operations through.
  shell.set_fault_hook([](const shell::FaultPoint& point) -> std::optional<shell::Error> {
    if (point.operation == "create_tray" || point.operation == "set_tray_menu")
      return shell::Error{shell::ErrorKind::platform, "no tray host"};
    return std::nullopt;
  });
  update_sysmon_tray(app, state_of<SysmonState>(), {true, false, false}, load);
  update_sysmon_tray(app, state_of<SysmonState>(), {true, false, false}, load);
  EXPECT_FALSE(shell.has_tray(SYSMON_TRAY_ID));
  // Nothing may be remembered of a failed build, or the next pass would try to change an icon that
  // does not exist.
  EXPECT_FALSE(state_of<SysmonState>().tray.get());
  shell.set_fault_hook(nullptr);
  update_sysmon_tray(app, state_of<SysmonState>(), {true, false, false}, load);
  ASSERT_TRUE(shell.has_tray(SYSMON_TRAY_ID));
  // From here only replacing the menu fails, which needs an icon that was created first.
  shell.set_fault_hook([](const shell::FaultPoint& point) -> std::optional<shell::Error> {
    if (point.operation == "set_tray_menu") return shell::Error{shell::ErrorKind::platform, "no menu"};
    return std::nullopt;
  });
  // The reset makes the next update replace the menu instead of changing texts, and so run into
  // the fault. The tray is then forgotten, as after a failed creation.
  reset_sysmon_tray(app);
  update_sysmon_tray(app, state_of<SysmonState>(), {true, false, false}, load);
  EXPECT_FALSE(state_of<SysmonState>().tray.get());
  const std::string create = "WARN corvantis_lib::sysmon failed to create system monitor tray icon error=";
  // Two failed creations and one failed menu. The successful build between them logs nothing.
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0].rfind(create, 0), 0u) << log.lines[0];
  EXPECT_EQ(log.lines[1], log.lines[0]);
  EXPECT_EQ(log.lines[2].rfind("WARN corvantis_lib::sysmon system monitor menu error=", 0), 0u) << log.lines[2];
}

TEST_F(SysmonTrayHost, EverySysIdOpensTheSystemTab) {
  update_sysmon_tray(app, state_of<SysmonState>(), {true, false, false}, SysmonLoad{12.0, 4, 1, 4, 0, 0, {}});
  // Pumps first, because the event may come from a queued task, and clears the events at the end
  // so that each id is judged by its own.
  auto opened_system_tab = [&] {
    shell.pump();
    bool shown = false;
    for (const auto& e : shell.emitted())
      if (e.event == "window://shown" && e.payload.find(R"("tab":"system")") != std::string::npos) shown = true;
    shell.clear_emitted();
    return shown;
  };
  // A metric's row opens the tab just as the open entry does.
  for (const char* id : {"sys-open", "sys-m1"}) {
    ASSERT_TRUE(shell.click_tray(SYSMON_TRAY_ID, id)) << id;
    EXPECT_TRUE(opened_system_tab()) << id;
  }
  EXPECT_FALSE(shell.click_tray(SYSMON_TRAY_ID, "sys-d0")) << "detail rows cannot be clicked";
  // Handed straight to the handler, as these ids are not in the menu. An id needs the exact prefix
  // "sys-": missing the dash, belonging to another group, being empty or starting with a capital
  // each leaves it without effect.
  for (const char* id : {"sys", "ai-open", "", "Sys-open"}) {
    on_sysmon_tray_menu(app, id);
    EXPECT_FALSE(opened_system_tab()) << id;
  }
}

TEST_F(SysmonTrayHost, RemovingForgetsTheTrayAndTakesTheIconAway) {
  update_sysmon_tray(app, state_of<SysmonState>(), {true, false, false}, SysmonLoad{12.0, 4, 1, 4, 0, 0, {}});
  remove_sysmon_tray(app, state_of<SysmonState>());
  EXPECT_FALSE(shell.has_tray(SYSMON_TRAY_ID));
  EXPECT_FALSE(state_of<SysmonState>().tray.get());
  remove_sysmon_tray(app, state_of<SysmonState>());  // no icon: nothing happens
  (void)calls();
  update_sysmon_tray(app, state_of<SysmonState>(), {true, false, false}, SysmonLoad{12.0, 4, 1, 4, 0, 0, {}});
  // A create call, not a menu or text change, shows that the removal also dropped the remembered
  // tray.
  EXPECT_EQ(calls(), std::vector<std::string>{"create_tray sysmon"});
}

}  // namespace
}  // namespace cv::app
