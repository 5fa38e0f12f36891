/*
 * Pins down how a shell's printed environment is turned into a map, which start-up files belong to
 * bash and zsh, and how another shell is refused. The parser is given whole outputs as literal
 * text, so these cases need no shell. An answer counts when it stands between a start marker with
 * its line break and an end marker, with its entries closed by NUL bytes.
 */
#include "cv/runtimes/terminal_env.hpp"

#include <gtest/gtest.h>

namespace cv::runtimes {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

TEST(TerminalEnv, TheAnswerIsReadBetweenItsMarkersOnly) {
  const std::string start = "@@S1@@";
  const std::string end = "@@E1@@";
  struct Case {
    const char* name;
    std::string output;
    Environment env;
  };
  // The s suffix keeps the NUL bytes: built from a plain literal, a string would end at the first
  // one. An entry needs its closing NUL to count, so "A=1\0B=2\n" gives A alone, as B may have
  // been cut off.
  const Case cases[] = {
      {"entries in order", "@@S1@@\nA=1\0B=two words\0\n@@E1@@\n"s, {{"A", "1"}, {"B", "two words"}}},
      {"a greeting of the start-up file before it", "welcome\nA=0\0@@S1@@\nA=1\0\n@@E1@@"s, {{"A", "1"}}},
      {"a value with line breaks, = and bytes that are not UTF-8",
       "@@S1@@\nX=a\nb=c\xff\0\n@@E1@@"s,
       {{"X", "a\nb=c\xff"}}},
      {"an empty value", "@@S1@@\nEMPTY=\0\n@@E1@@"s, {{"EMPTY", ""}}},
      {"no start marker", "A=1\0\n@@E1@@"s, {}},
      {"the start marker without its line break", "@@S1@@A=1\0\n@@E1@@"s, {}},
      {"no end marker", "@@S1@@\nA=1\0"s, {}},
      {"an entry without =, one with an empty name", "@@S1@@\nNOEQ\0=x\0A=1\0\n@@E1@@"s, {{"A", "1"}}},
      {"a name twice: the first counts", "@@S1@@\nA=1\0A=2\0\n@@E1@@"s, {{"A", "1"}}},
      {"the shell's _ and the run's mark", "@@S1@@\n_=/usr/bin/env\0CORVANTIS_RUN=abc\0A=1\0\n@@E1@@"s, {{"A", "1"}}},
      {"an entry cut short by the end", "@@S1@@\nA=1\0B=2\n@@E1@@"s, {{"A", "1"}}},
      {"nothing between the markers", "@@S1@@\n\n@@E1@@"s, {}},
      {"an end marker of another run inside a value", "@@S1@@\nA=@@E0@@\0\n@@E1@@"s, {{"A", "@@E0@@"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_terminal_env(c.output, start, end), c.env) << c.name;
}

TEST(TerminalEnv, TheFilesWatchedAreTheShellsOwn) {
  const fs::path home = "/home/a";
  EXPECT_EQ(startup_files("bash", home, {}),
            (std::vector<fs::path>{"/etc/bash.bashrc", "/etc/bashrc", "/home/a/.bashrc", "/home/a/.bash_aliases",
                                   "/home/a/.profile", "/home/a/.bash_profile"}));
  // The folders passed in come after the home. The empty one and the one equal to the home add
  // nothing, so no file is named twice.
  EXPECT_EQ(startup_files("zsh", home, {"/home/a/.config/zsh", "", "/home/a"}),
            (std::vector<fs::path>{"/etc/zsh/zshenv", "/etc/zshenv", "/etc/zsh/zshrc", "/etc/zshrc", "/home/a/.zshenv",
                                   "/home/a/.zshrc", "/home/a/.config/zsh/.zshenv", "/home/a/.config/zsh/.zshrc"}));
}

TEST(TerminalEnv, AShellItDoesNotReadIsRefusedBeforeAnythingRuns) {
  // The refusal has its own text, so it can't be mistaken for a program that failed to start.
  const auto read = read_terminal_env("/usr/bin/fish");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "Corvantis reads new terminals only from bash and zsh");
}

}  // namespace
}  // namespace cv::runtimes
