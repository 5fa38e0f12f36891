/*
 * Pins down the helpers that look at paths, split text, check shell quoting and read the probe's
 * variables, and the platform's choice of program names, mise's data folder and a command that can
 * only fail. Most tests are tables of cases run in a loop, and the failure message names the row.
 * The path tests work on real files in a temporary home, while the variable and data folder tests
 * fill a ProbeEnv by hand, so the machine's own environment plays no part in them.
 */
#include "manager_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cv/runtimes/runner.hpp"
#include "fake_home.hpp"
#include "manager_platform.hpp"

namespace cv::runtimes {
namespace {

namespace fs = std::filesystem;

using testing::TempHome;
using testing::write_text;

TEST(ManagerFiles, WhatCountsAsAFileAFolderAndReadableText) {
  TempHome home;
  ASSERT_FALSE(home.path.empty());
  write_text(home / "file", "text\n");
  fs::create_directories(home / "folder");
  fs::create_symlink(home / "file", home / "link-to-file");
  fs::create_symlink(home / "folder", home / "link-to-folder");
  fs::create_symlink(home / "missing", home / "dangling");
  // A pipe exists without being a regular file. Opening one to read normally blocks until somebody
  // opens it to write, so a reader that simply opened it would hang the test instead of failing
  // it.
  ASSERT_EQ(::mkfifo((home / "pipe").c_str(), 0600), 0);

  struct Case {
    const char* name;
    bool exists, file, real_folder;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"file", true, true, false, "text\n"},
      {"folder", true, false, true, std::nullopt},
      {"link-to-file", true, true, false, "text\n"},
      {"link-to-folder", true, false, false, std::nullopt},
      {"dangling", false, false, false, std::nullopt},
      {"pipe", true, false, false, std::nullopt},  // read without waiting for a writer
      {"missing", false, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const fs::path p = home / c.name;
    // The first two questions follow a link and the third does not: link-to-folder exists, yet it
    // is no real folder. A dangling link counts as missing because its target is what gets asked
    // about.
    EXPECT_EQ(path_exists(p), c.exists) << c.name;
    EXPECT_EQ(is_file(p), c.file) << c.name;
    EXPECT_EQ(is_real_folder(p), c.real_folder) << c.name;
    EXPECT_EQ(read_text_file(p), c.text) << c.name;
  }
  // What cannot be listed gives an empty list, not an error.
  EXPECT_EQ(folder_entries(home / "file"), std::vector<fs::path>{});
  EXPECT_EQ(folder_entries(home / "missing"), std::vector<fs::path>{});
  EXPECT_EQ(folder_entries(home / "link-to-folder"), std::vector<fs::path>{});
  write_text(home / "folder" / "a", "");
  // Entries come back as full paths, not as bare names.
  EXPECT_EQ(folder_entries(home / "folder"), std::vector<fs::path>{home / "folder" / "a"});
}

TEST(ManagerFiles, LinesAndShellQuotes) {
  // A line ends at \n, and a \r right before it goes too. The blank line in the middle stays as an
  // empty entry, but a final \n opens no extra one, and a \r elsewhere is ordinary text.
  EXPECT_EQ(text_lines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  EXPECT_EQ(text_lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_EQ(text_lines("a\rb"), (std::vector<std::string_view>{"a\rb"}));
  EXPECT_EQ(text_lines(""), (std::vector<std::string_view>{}));

  struct Case {
    const char* path;
    bool fits;
  };
  // Refused are the characters that keep a meaning between double quotes, and the line break.
  // Spaces and non-ASCII letters fit.
  const Case cases[] = {
      {"/home/a/.nvm", true}, {"/home/a b/é", true}, {"/home/a\"b", false}, {"/home/$USER", false},
      {"/home/`id`", false},  {"/home/a\\b", false}, {"/home/a\nb", false}, {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(fits_shell_quotes(c.path), c.fits) << c.path;
}

TEST(ManagerFiles, ProbeVariablesCountOnlyWhenSetAndNotEmpty) {
  ProbeEnv probe;
  probe.vars = {{"SET", "/x"}, {"EMPTY", ""}};
  EXPECT_EQ(probe_var(probe, "SET"), "/x");
  EXPECT_EQ(probe_var(probe, "EMPTY"), std::nullopt);
  EXPECT_EQ(probe_var(probe, "UNSET"), std::nullopt);
}

TEST(ManagerPlatform, ProgramNamesAndMiseDataFolder) {
  EXPECT_EQ(program_file("rustup"), "rustup");
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    const char* data_dir;
  };
  // MISE_DATA_DIR is taken as it stands, while XDG_DATA_HOME gets /mise added: /data becomes
  // /data/mise.
  const Case cases[] = {
      {"nothing set", {}, "/home/a/.local/share/mise"},
      {"XDG_DATA_HOME", {{"XDG_DATA_HOME", "/data"}}, "/data/mise"},
      {"MISE_DATA_DIR wins", {{"XDG_DATA_HOME", "/data"}, {"MISE_DATA_DIR", "/m"}}, "/m"},
      {"empty ones count as unset", {{"XDG_DATA_HOME", ""}, {"MISE_DATA_DIR", ""}}, "/home/a/.local/share/mise"},
  };
  for (const auto& c : cases) {
    ProbeEnv probe;
    probe.home = "/home/a";
    probe.vars = c.vars;
    EXPECT_EQ(mise_data_dir(probe), fs::path(c.data_dir)) << c.name;
  }
}

TEST(ManagerPlatform, AFailingCommandFailsWithItsMessage) {
  JobControl control;
  // The command carries its message with it, and running it gives that text back as an ordinary
  // Failed error.
  const auto run = run_tool(control, failing_command("handled by System::command"), {});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), RuntimesError(RuntimesError::Failed{"handled by System::command"}));
}

}  // namespace
}  // namespace cv::runtimes
