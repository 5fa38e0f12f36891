/*
 * Feeds short hand-written texts to parse_probe_output and compares what comes back with an
 * expected ProbeEnv, then checks the two helpers env_dir and version_from_line on their own. No
 * probe is run, so each test is plain text in and values out. Most rules sit in tables whose rows
 * carry a name or the input line, printed when a row fails. The separator for PATH is an argument,
 * which lets both the ':' and the ';' forms be tested on one machine.
 */
#include "cv/runtimes/probe.hpp"

#include <gtest/gtest.h>

namespace cv::runtimes {
namespace {

// Leaves the other fields, such as home and failures, as ProbeEnv's own defaults. A test that
// depends on one of them has to set it afterwards, as the env_dir test does with home.
ProbeEnv record(std::vector<std::string> path, std::map<std::string, std::string> vars,
                std::map<std::string, ProbeBin> tools) {
  ProbeEnv p;
  p.path = std::move(path);
  p.vars = std::move(vars);
  p.tools = std::move(tools);
  return p;
}

// The rows pin down what is dropped, replaced or kept. Repeated records go by the last one, and
// for PATH that means the whole list: /a:/b followed by /c leaves just /c. A missing value field
// counts as an empty value for VAR, while a BIN line needs at least its path.
TEST(ProbeOutput, ParseReadsTheLinesBetweenTheMarkers) {
  struct Case {
    const char* name;
    std::string text;
    ProbeEnv parsed;
  };
  // In the first row "noise" stands before the start marker and AFTER behind the end marker, so
  // neither shows up in the expected record. Fields are split at TABs, but the BIN version is the
  // rest of its line: "a\tb" stays whole there, whereas a VAR value "before\tafter" is cut to
  // "before".
  const Case cases[] = {
      {"a whole probe",
       "noise\n@@CV-PROBE@@\nPATH\t/usr/bin:/bin\nVAR\tNVM_DIR\t/n\nBIN\tnode\t/usr/bin/node\tv20.11.0\n"
       "@@CV-PROBE-END@@\nVAR\tAFTER\tx\n",
       record({"/usr/bin", "/bin"}, {{"NVM_DIR", "/n"}}, {{"node", {"/usr/bin/node", "v20.11.0"}}})},
      {"records without the start marker are not read",
       "PATH\t/usr/bin\nVAR\tNVM_DIR\t/n\nBIN\tnode\t/usr/bin/node\tv20\n@@CV-PROBE-END@@\n", record({}, {}, {})},
      {"the empty text of a failed probe", "", record({}, {}, {})},
      {"without the end marker every line after the start is read", "@@CV-PROBE@@\nVAR\tA\t1\nVAR\tB\t2",
       record({}, {{"A", "1"}, {"B", "2"}}, {})},
      {"text before the start marker on its line is ignored", "junk@@CV-PROBE@@\nVAR\tA\t1\n",
       record({}, {{"A", "1"}}, {})},
      {"CR LF line ends", "@@CV-PROBE@@\r\nPATH\t/a:/b\r\nVAR\tA\t1\r\n@@CV-PROBE-END@@\r\n",
       record({"/a", "/b"}, {{"A", "1"}}, {})},
      {"empty PATH pieces are dropped", "@@CV-PROBE@@\nPATH\t/a::/b:\n", record({"/a", "/b"}, {}, {})},
      {"PATH pieces are kept exactly as printed", "@@CV-PROBE@@\nPATH\t /a :rel:/b/\n",
       record({" /a ", "rel", "/b/"}, {}, {})},
      {"a later PATH line replaces the list", "@@CV-PROBE@@\nPATH\t/a:/b\nPATH\t/c\n", record({"/c"}, {}, {})},
      {"an empty PATH value", "@@CV-PROBE@@\nPATH\t\n", record({}, {}, {})},
      {"a VAR line with an empty value", "@@CV-PROBE@@\nVAR\tNVM_DIR\t\n", record({}, {{"NVM_DIR", ""}}, {})},
      {"a VAR line without a value field", "@@CV-PROBE@@\nVAR\tX\n", record({}, {{"X", ""}}, {})},
      {"a TAB in a VAR value ends the value", "@@CV-PROBE@@\nVAR\tX\tbefore\tafter\n",
       record({}, {{"X", "before"}}, {})},
      {"a later VAR line for a name wins", "@@CV-PROBE@@\nVAR\tX\t1\nVAR\tX\t2\n", record({}, {{"X", "2"}}, {})},
      {"a BIN line without a path is ignored", "@@CV-PROBE@@\nBIN\tnode\n", record({}, {}, {})},
      {"a BIN line without a version field", "@@CV-PROBE@@\nBIN\tnode\t/n/node\n",
       record({}, {}, {{"node", {"/n/node", ""}}})},
      {"the version field is trimmed", "@@CV-PROBE@@\nBIN\tnode\t/n/node\t  20.11.0 \r\n",
       record({}, {}, {{"node", {"/n/node", "20.11.0"}}})},
      {"the version field keeps further TABs", "@@CV-PROBE@@\nBIN\tjava\t/j/java\ta\tb\n",
       record({}, {}, {{"java", {"/j/java", "a\tb"}}})},
      {"two BIN lines for one program: the later wins",
       "@@CV-PROBE@@\nBIN\tnode\t/a/node\tv1.0\nBIN\tnode\t/b/node\tv2.0\n",
       record({}, {}, {{"node", {"/b/node", "v2.0"}}})},
      {"kinds are matched exactly", "@@CV-PROBE@@\npath\t/a\nVar\tX\t1\nBIN \tnode\t/n\nOTHER\tx\ty\n",
       record({}, {}, {})},
      {"lines with one field are ignored", "@@CV-PROBE@@\nPATH\nVAR\n\n", record({}, {}, {})},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_probe_output(c.text, ':'), c.parsed) << c.name;
}

// FAIL lines say why a program's version is not known; "exit" ones also carry its status and its
// own words, which take the place of the version of the BIN line before them.
TEST(ProbeOutput, FailLinesMarkTheProgramBeforeThemAndOddOnesReadNoStatus) {
  struct Case {
    const char* name;
    std::string lines;
    std::map<std::string, std::string> failures;
    // Two kinds of nothing are told apart: an empty string means the program failed with an exit
    // and said nothing, while nullopt means no exit failure was attached to it.
    std::optional<std::string> error;
    std::optional<int> exit_status;
  };
  // The version field is empty here, so an error text seen on the tool can have come from the FAIL
  // line alone.
  const std::string bin = "BIN\tnode\t/n/node\t\n";
  // The status is taken off when its whole field reads as an int. Otherwise the field stays part
  // of the words: "x2\tboom" is kept complete with its TAB, and 99999999999, too large for a
  // 32-bit int, becomes the text itself. The last row shows that order matters: the failure is
  // still listed under node, but the BIN line that follows gets neither error nor status.
  const Case cases[] = {
      {"a status and the program's own line",
       bin + "FAIL\tnode\texit\t2\t error: no default \n",
       {{"node", "exit"}},
       "error: no default",
       2},
      {"a status and nothing said", bin + "FAIL\tnode\texit\t127\n", {{"node", "exit"}}, "", 127},
      {"no status field", bin + "FAIL\tnode\texit\n", {{"node", "exit"}}, "", std::nullopt},
      {"a status that is not a number stays in the words",
       bin + "FAIL\tnode\texit\tx2\tboom\n",
       {{"node", "exit"}},
       "x2\tboom",
       std::nullopt},
      {"a status beyond an int stays in the words",
       bin + "FAIL\tnode\texit\t99999999999\n",
       {{"node", "exit"}},
       "99999999999",
       std::nullopt},
      {"a negative status", bin + "FAIL\tnode\texit\t-1\tkilled\n", {{"node", "exit"}}, "killed", -1},
      {"another kind of failure leaves the version line as it is",
       bin + "FAIL\tnode\ttimeout\n",
       {{"node", "timeout"}},
       std::nullopt,
       std::nullopt},
      {"a FAIL line without its kind is ignored", bin + "FAIL\tnode\n", {}, std::nullopt, std::nullopt},
      {"a FAIL line before any BIN line marks no program",
       "FAIL\tnode\texit\t2\tboom\n" + bin,
       {{"node", "exit"}},
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    const ProbeEnv parsed = parse_probe_output("@@CV-PROBE@@\n" + c.lines, ':');
    EXPECT_EQ(parsed.failures, c.failures) << c.name;
    // Must stop the test when node is absent, since at() below would throw for a missing key.
    ASSERT_EQ(parsed.tools.count("node"), 1u) << c.name;
    EXPECT_EQ(parsed.tools.at("node").error, c.error) << c.name;
    EXPECT_EQ(parsed.tools.at("node").exit_status, c.exit_status) << c.name;
  }
}

// With ';' as separator the colon after a drive letter is ordinary text. The doubled and the
// trailing ';' give empty pieces, which are dropped, so two folders remain.
TEST(ProbeOutput, ThePathIsSplitAtTheSeparatorGiven) {
  EXPECT_EQ(parse_probe_output("@@CV-PROBE@@\nPATH\tC:\\a;;C:\\b;\n", ';').path,
            (std::vector<std::string>{"C:\\a", "C:\\b"}));
}

// The last argument is a path below home and is used when the variable is unset or empty. A set
// variable is taken as the complete folder: /opt/cargo gets no .cargo appended. Names are matched
// with their case, so cargo_home does not find CARGO_HOME.
TEST(ProbeOutput, EnvDirTakesANonEmptyVariableElseTheHomeFolder) {
  ProbeEnv p = record({}, {{"NVM_DIR", ""}, {"CARGO_HOME", "/opt/cargo"}}, {});
  p.home = "/home/a";
  EXPECT_EQ(env_dir(p, "NVM_DIR", ".nvm"), std::filesystem::path("/home/a/.nvm"));
  EXPECT_EQ(env_dir(p, "CARGO_HOME", ".cargo"), std::filesystem::path("/opt/cargo"));
  EXPECT_EQ(env_dir(p, "XDG_CONFIG_HOME", ".config"), std::filesystem::path("/home/a/.config"));
  EXPECT_EQ(env_dir(p, "XDG_DATA_HOME", ".local/share"), std::filesystem::path("/home/a/.local/share"));
  EXPECT_EQ(env_dir(p, "cargo_home", ".cargo"), std::filesystem::path("/home/a/.cargo"));
}

// A number without a dot is passed over, and the search goes on behind it: in "build 20 then 1."
// the 20 is skipped, "1." has its dot, and the trailing dot is then cut, leaving "1". Letters
// directly before the number matter too: go1.22.0 and v20.11.0 are read, abc1.2 is not. A suffix
// such as -beta belongs to the version.
TEST(ProbeOutput, VersionFromLineFindsTheFirstDottedNumber) {
  struct Case {
    const char* line;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"Python 3.12.1", "3.12.1"},
      {"go version go1.22.0 linux/amd64", "1.22.0"},
      {"rustc 1.77.2 (25ef9e3d8 2024-04-09)", "1.77.2"},
      {"rustup 1.27.1 (54dd3d00f 2024-04-24)", "1.27.1"},
      {"openjdk version \"21.0.3\" 2024-04-16", "21.0.3"},
      {"v20.11.0", "20.11.0"},
      {"node 20", std::nullopt},
      {"1.2", "1.2"},
      {"abc1.2", std::nullopt},
      {"1.2.3-beta.", "1.2.3-beta"},
      {"x86_64 build 3.4", "3.4"},
      {"ruby 3.3.0 (2023-12-25 revision 5124f9ac75) [x86_64-linux]", "3.3.0"},
      {"PHP 8.3.4 (cli)", "8.3.4"},
      {"deno 1.44.0 (release, x86_64-unknown-linux-gnu)", "1.44.0"},
      {"uv 0.4.18", "0.4.18"},
      {"2024.5.3 linux-x64 (2024-05-17)", "2024.5.3"},
      {"build 20 then 1.", "1"},
      {"", std::nullopt},
      {"no digits at all", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(version_from_line(c.line), c.version) << c.line;
}

}  // namespace
}  // namespace cv::runtimes
