/*
 * Tests how the tools a user's shell would run are found. A probe script prints records between
 * two markers, with the search path, some variables and the first executable of each tool; they
 * become a ProbeEnv, which list_runtimes turns into cards. terminal_probe first takes the
 * environment from the user's interactive bash or zsh, and falls back to the process's own PATH
 * with a notice if that fails. The tests write small sh programs into temporary folders and point
 * the search path at them. The terminal tests also need bash, zsh and ssh-agent on the machine.
 */
#include "cv/runtimes/probe_script.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>

#include "cv/runtimes/runner.hpp"
#include "cv/runtimes/system.hpp"
#include "cv/testing/log_capture.hpp"
#include "cv/testing/scoped_env.hpp"
#include "cv/testing/temp_dir.hpp"

namespace cv::runtimes {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Splits text that ends in a newline, without adding an empty entry after the last one: "a\n\nb\n"
// gives a, an empty line and b.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    out.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return out;
}

TEST(ProbeScript, ThePowerShellScriptIsKeptLineForLine) {
  const std::string script = powershell_probe_script();
  // The split below relies on the closing newline, so the test stops here without it.
  ASSERT_TRUE(script.ends_with('\n'));
  const auto lines = lines_of(script);
  ASSERT_EQ(lines.size(), 50u);
  struct Case {
    std::size_t number;  // counted from 1
    const char* text;
  };
  // The table checks chosen lines, and the count above catches any line added or dropped
  // elsewhere. A tool takes two lines, one that looks it up and one that runs it and prints its
  // BIN record, as 32 and 33 do for go. The argument differs by tool: go takes version, java
  // -version and mise --version.
  const Case cases[] = {
      {1, "$ErrorActionPreference = 'SilentlyContinue'"},
      {2, "[Console]::OutputEncoding = [Text.Encoding]::UTF8"},
      {3,
       "$env:Path = [Environment]::GetEnvironmentVariable('Path','Machine') + ';' + "
       "[Environment]::GetEnvironmentVariable('Path','User')"},
      {4, "Write-Output '@@CV-PROBE@@'"},
      {5, "Write-Output (\"PATH`t\" + $env:Path)"},
      {6, "Write-Output (\"VAR`tNVM_DIR`t\" + [Environment]::GetEnvironmentVariable('NVM_DIR'))"},
      {22, "Write-Output (\"VAR`tAPPDATA`t\" + [Environment]::GetEnvironmentVariable('APPDATA'))"},
      {23, "Write-Output (\"VAR`tZDOTDIR`t\" + [Environment]::GetEnvironmentVariable('ZDOTDIR'))"},
      {24,
       "$c = Get-Command 'node' -CommandType Application | Where-Object { $_.Source -notlike '*\\WindowsApps\\*' } "
       "| Select-Object -First 1"},
      {32,
       "$c = Get-Command 'go' -CommandType Application | Where-Object { $_.Source -notlike '*\\WindowsApps\\*' } | "
       "Select-Object -First 1"},
      {33,
       "if ($c) { $l = (& $c.Source version 2>&1 | Select-Object -First 1); Write-Output (\"BIN`tgo`t\" + $c.Source "
       "+ \"`t\" + $l) }"},
      {35,
       "if ($c) { $l = (& $c.Source -version 2>&1 | Select-Object -First 1); Write-Output (\"BIN`tjava`t\" + "
       "$c.Source + \"`t\" + $l) }"},
      {49,
       "if ($c) { $l = (& $c.Source --version 2>&1 | Select-Object -First 1); Write-Output (\"BIN`tmise`t\" + "
       "$c.Source + \"`t\" + $l) }"},
      {50, "Write-Output '@@CV-PROBE-END@@'"},
  };
  for (const auto& c : cases) EXPECT_EQ(lines[c.number - 1], c.text) << "line " << c.number;
}

using cv::testing::TempDir;

// Writes an sh script and creates the folders above it. With executable set to false the file can
// be read but not run, for a match the probe has to pass over.
void write_program(const fs::path& p, const std::string& body, bool executable = true) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the script is complete
  // before anything can run it.
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(p, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ProbeScript, TheShProbeReportsTheFirstExecutableOfEachProgram) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const fs::path one = tmp.path() / "one";
  const fs::path two = tmp.path() / "two";
  const fs::path rel = tmp.path() / "rel";
  // Answers only if asked with --version, and prints a second line that must not appear in the
  // result.
  write_program(one / "node", "[ \"$1\" = --version ] && echo v20.11.0\necho second line");
  // The answer goes to standard error, so the probe has to read that output too. Repeating $1
  // makes the argument used visible in the result.
  write_program(one / "python3", "echo \"Python 3.12.1 $1\" >&2");
  write_program(one / "go", "[ \"$1\" = version ] && echo 'go version go1.22.0 linux/amd64'");
  // This ruby comes first on the path but cannot be executed, so the one in the second folder has
  // to be found.
  write_program(one / "ruby", "echo 'ruby 9.9.9'", false);
  write_program(two / "ruby", "echo \"ruby 3.3.0 $1\"");
  write_program(two / "java", "echo \"openjdk version \\\"21.0.3\\\" $1\" >&2");
  // A folder with the name of a tool is passed over in the same way.
  fs::create_directories(one / "deno");
  write_program(two / "deno", "exit 0");
  // Reads its standard input. The expected "bun []" shows that it gets no text there and does not
  // wait for any.
  write_program(two / "bun", "read line; echo \"bun [$line]\"");
  // php exists only in the folder with a relative path. It must be missing from the tools,
  // although that folder is still listed in probe.path.
  write_program(rel / "php", "echo 'PHP 8.3.4'");
  write_program(tmp.path() / "node", "echo 'not on the path'");
  const std::string relative = fs::relative(rel, fs::current_path()).string();
  ASSERT_FALSE(relative.starts_with('/'));
  // Holds a leading empty entry, a relative one, a doubled colon and a trailing slash. The empty
  // entries vanish from probe.path, and the other three are reported exactly as written.
  const std::string search_path = ":" + relative + ":" + one.string() + "::" + two.string() + "/";

  const ProbeEnv probe = run_probe_script("/home/a", "zsh", {search_path, 10s, kToolVersionLimit, {}});

  // The raw lines: the records in their fixed order, whatever order the
  // programs answered in.
  JobControl control;
  // Runs the same script again without the parser, as the order of records can no longer be seen
  // in the maps of a ProbeEnv.
  const auto raw = run_tool(control, with_env(tool_command("/bin/sh", {"-c", sh_probe_script()}), "PATH", search_path),
                            [](std::string_view) {});
  ASSERT_TRUE(raw) << raw.error().debug();
  std::vector<std::string> kinds;
  for (const auto& l : lines_of(*raw)) {
    const std::string kind = l.substr(0, l.find('\t'));
    // The name starts after "VAR" or "BIN" and a tab, at index 4, and ends at the next tab: "BIN",
    // tab, "go", tab and a path give "BIN go". For the PATH record only the word before the first
    // tab is kept.
    kinds.push_back(kind == "VAR" || kind == "BIN" ? kind + " " + l.substr(4, l.find('\t', 4) - 4) : kind);
  }
  std::vector<std::string> expected = {"@@CV-PROBE@@", "PATH"};
  for (const auto name : kProbeVars) expected.push_back("VAR " + std::string(name));
  // A tool that was not found prints no record, so php is absent here as well.
  for (const char* tool : {"node", "python3", "go", "java", "ruby", "deno", "bun"})
    expected.push_back("BIN " + std::string(tool));
  expected.push_back("@@CV-PROBE-END@@");
  EXPECT_EQ(kinds, expected);

  EXPECT_EQ(probe.home, fs::path("/home/a"));
  EXPECT_EQ(probe.shell, "zsh");
  EXPECT_EQ(probe.path, (std::vector<std::string>{relative, one.string(), two.string() + "/"}));
  // deno exits with 0 and says nothing; it is still reported, with an empty text. The paths from
  // the second folder have a single slash although its entry ended in one.
  const std::map<std::string, ProbeBin> tools = {
      {"node", {(one / "node").string(), "v20.11.0"}},
      {"python3", {(one / "python3").string(), "Python 3.12.1 --version"}},
      {"go", {(one / "go").string(), "go version go1.22.0 linux/amd64"}},
      {"ruby", {(two / "ruby").string(), "ruby 3.3.0 --version"}},
      {"java", {(two / "java").string(), "openjdk version \"21.0.3\" -version"}},
      {"deno", {(two / "deno").string(), ""}},
      {"bun", {(two / "bun").string(), "bun []"}},
  };
  EXPECT_EQ(probe.tools, tools);
  // Each variable has an entry whether or not it is set. The values depend on the environment of
  // the test, so only the names are compared.
  std::set<std::string> names;
  for (const auto& [name, value] : probe.vars) names.insert(name);
  EXPECT_EQ(names, std::set<std::string>(kProbeVars.begin(), kProbeVars.end()));
}

using cv::testing::ScopedEnv;

TEST(ProbeScript, TheStoredUserPathComesBeforeTheInheritedOne) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const fs::path front = tmp.path() / "front";
  const fs::path inherited = tmp.path() / "inherited";
  // node exists in both folders with different versions, which tells them apart, while go exists
  // only in the inherited one and shows that this folder is still searched.
  write_program(front / "node", "echo v99.0.0");
  write_program(inherited / "node", "echo v1.0.0");
  write_program(inherited / "go", "echo go1.22.0");
  // The probe's shell gets the test's own home, no config folder of the machine and a search path of its own.
  ScopedEnv env;
  env.set("HOME", tmp.path().string());
  env.set("XDG_CONFIG_HOME", std::nullopt);
  env.set("PATH", inherited.string());
  fs::path asked;
  // The function given to sh_probe supplies the stored search path; it must be asked for the home
  // passed to the probe, not for the one in HOME.
  const auto probe = sh_probe([&](const fs::path& home) {
    asked = home;
    return front.string();
  })("/home/a", "bash");
  EXPECT_EQ(asked, fs::path("/home/a"));
  EXPECT_EQ(probe.path, (std::vector<std::string>{front.string(), inherited.string()}));
  EXPECT_EQ(probe.tools.at("node"), (ProbeBin{(front / "node").string(), "v99.0.0"}));
  EXPECT_EQ(probe.tools.at("go"), (ProbeBin{(inherited / "go").string(), "go1.22.0"}));

  // An empty stored path must not leave an empty entry in front.
  const auto without = sh_probe([](const fs::path&) { return std::string(); })("/home/a", "bash");
  EXPECT_EQ(without.path, std::vector<std::string>{inherited.string()});
}

TEST(ProbeScript, AProgramThatDoesNotStartGivesItsOwnErrorLineNotAVersion) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const fs::path bin = tmp.path() / "bin";
  struct Case {
    const char* name;
    const char* program;
    const char* body;
    std::optional<std::string> error;
    std::optional<int> status;
  };
  // After a failing exit the line that speaks of an error is taken, in whatever letter case, even
  // if a warning stands before it. Without such a line the first one that is not blank is used,
  // and without output the text is empty but still set. A program that succeeds has neither error
  // nor status.
  const Case cases[] = {
      {"rustup's shim without a default", "rustc",
       "echo \"error: rustup could not choose a version of rustc to run, because one wasn't specified explicitly, and "
       "no default is configured.\" >&2\necho \"help: run 'rustup default stable' to download the latest stable "
       "release\" >&2\nexit 1",
       "error: rustup could not choose a version of rustc to run, because one wasn't specified explicitly, and no "
       "default is configured.",
       1},
      {"the error after a warning", "deno",
       "echo 'warning: old config' >&2\necho 'mise ERROR no version set' >&2\nexit 1", "mise ERROR no version set", 1},
      {"a library missing", "bun",
       "echo 'bun: error while loading shared libraries: libbun.so: cannot open shared object file' >&2\nexit 127",
       "bun: error while loading shared libraries: libbun.so: cannot open shared object file", 127},
      {"no word of an error: the first line", "php", "echo\necho 'PHP is broken here'\necho more\nexit 3",
       "PHP is broken here", 3},
      {"nothing said at all", "ruby", "exit 2", "", 2},
      {"a tab inside the line", "java", "printf 'Error:\\tno JVM\\n'\nexit 1", "Error:\tno JVM", 1},
      {"a program that answers", "node", "echo v20.11.0", std::nullopt, std::nullopt},
  };
  // Each case has a program of its own, so a single probe covers the whole table.
  for (const auto& c : cases) write_program(bin / c.program, c.body);
  const ProbeEnv probe = run_probe_script("/home/a", "bash", {bin.string(), 15s, kToolVersionLimit, {}});
  System system;
  system.probe = probe;
  // The cards are built from the same probe record, so the error and status have to arrive in them
  // unchanged.
  const auto cards = list_runtimes(system);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(probe.tools.contains(c.program));
    EXPECT_EQ(probe.tools.at(c.program).error, c.error);
    EXPECT_EQ(probe.tools.at(c.program).exit_status, c.status);
    // Matches the card by the path of its active program, which also shows that a program that
    // failed to start remains the active one.
    const auto card = std::find_if(cards.begin(), cards.end(), [&](const auto& r) {
      return r.active && r.active->path == (bin / c.program).string();
    });
    ASSERT_NE(card, cards.end());
    EXPECT_EQ(card->active->error, c.error);
    EXPECT_EQ(card->active->exit_status, c.status);
    // An error line must never be shown as a version. The working node gives "20.11.0", without
    // the v it printed.
    if (c.error) EXPECT_EQ(card->active->version, "");
    else EXPECT_EQ(card->active->version, "20.11.0");
  }
}

TEST(ProbeScript, AProbePastItsLimitGivesTheEmptyRecord) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  write_program(tmp.path() / "bin" / "node", "echo v20.11.0");
  // Sleeps far longer than the 500 ms allowed for the whole probe. node could answer at once, yet
  // its record must not survive either: a probe that is cut off is dropped as a whole.
  write_program(tmp.path() / "bin" / "python3", "exec /bin/sleep 30");
  const auto start = std::chrono::steady_clock::now();
  const ProbeEnv probe = run_probe_script("/home/a", "bash",
                                          {(tmp.path() / "bin").string(), 500ms, kToolVersionLimit, {}});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  // Only the home and the shell name remain, since the caller supplied them; the comparison covers
  // the other fields as well.
  ProbeEnv empty;
  empty.home = "/home/a";
  empty.shell = "bash";
  EXPECT_EQ(probe, empty);
}

TEST(ProbeScript, AProgramThatHangsCostsOnlyItsOwnLineAndLimit) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const fs::path bin = tmp.path() / "bin";
  write_program(bin / "node", "echo v20.11.0");
  write_program(bin / "go", "echo 'go version go1.22.5 linux/amd64'");
  // It starts a helper that holds the output open too, as shims do.
  write_program(bin / "deno", "/bin/sleep 30 &\nexec /bin/sleep 30");
  const auto start = std::chrono::steady_clock::now();
  const ProbeEnv probe = run_probe_script("/home/a", "bash", {bin.string(), 15s, 1s, {}});
  // Well under the 30 s the hang would cost and the probe's own 15 s limit, with room for a
  // busy machine: the hung tool cost its 1 s and nothing more.
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 10s);
  EXPECT_EQ(probe.tools.at("node"), (ProbeBin{(bin / "node").string(), "v20.11.0"}));
  EXPECT_EQ(probe.tools.at("go"), (ProbeBin{(bin / "go").string(), "go version go1.22.5 linux/amd64"}));
  // The hung tool keeps its path with an empty text, and the reason is recorded separately in
  // failures.
  EXPECT_EQ(probe.tools.at("deno"), (ProbeBin{(bin / "deno").string(), ""}));
  EXPECT_EQ(probe.failures, (std::map<std::string, std::string>{{"deno", "timeout"}}));

  System system;
  system.probe = probe;
  // deno's card must carry the notice and the others none. The notice says 3 seconds although this
  // probe ran with a limit of 1, so the number does not come from the limit passed above.
  for (const auto& card : list_runtimes(system)) {
    if (card.id == "deno")
      EXPECT_EQ(card.notices, (std::vector<records::RuntimeNotice>{
                                  {.code = "no_version", .program = "deno", .argument = "--version", .seconds = 3}}));
    else EXPECT_EQ(card.notices, std::vector<records::RuntimeNotice>{}) << card.id;
    if (card.id == "go") {
      ASSERT_TRUE(card.active);
      // The number is taken out of the longer sentence "go version go1.22.5 linux/amd64".
      EXPECT_EQ(card.active->version, "1.22.5");
    }
  }
}

// A home whose start-up files put a node of their own in front, as nvm's lines do.
struct TerminalHome {
  // Members are initialised in the order of their declaration, so tmp has to stay ahead of the two
  // paths built from it.
  TempDir tmp;
  fs::path nvm_bin = tmp.path() / ".nvm/versions/node/v20.11.0/bin";
  fs::path system_bin = tmp.path() / "usr-bin";
  ScopedEnv env;

  explicit TerminalHome(const std::string& rc_text) {
    // The two node programs differ in version, so the result tells which search path was read:
    // v20.11.0 needs the start-up file, v20.20.2 comes from the process's own PATH.
    write_program(nvm_bin / "node", "echo v20.11.0");
    write_program(system_bin / "node", "echo v20.20.2");
    for (const char* rc : {".bashrc", ".zshrc"}) std::ofstream(tmp.path() / rc) << rc_text;
    env.set("HOME", tmp.path().string());
    // zsh would read its .zshrc from ZDOTDIR instead of the home if this were set.
    env.set("ZDOTDIR", std::nullopt);
    // Once it is removed here, a value for NVM_DIR can come only from the start-up file.
    env.set("NVM_DIR", std::nullopt);
    env.set("XDG_CONFIG_HOME", std::nullopt);
    // The system folders stay on the path for programs such as ssh-agent that the start-up text
    // calls by name.
    env.set("PATH", system_bin.string() + ":/usr/bin:/bin");
  }
};

// The second line leaves the file when PS1 is unset, as it is in a shell that is not interactive,
// so the PATH line takes effect only if the shell was started as an interactive one. The last line
// prints text of its own, which must not be mistaken for part of the answer.
const std::string kNvmLines =
    "export NVM_DIR=\"$HOME/.nvm\"\n"
    "[ -n \"$PS1\" ] || return 0 2>/dev/null\n"
    "export PATH=\"$NVM_DIR/versions/node/v20.11.0/bin:$PATH\"\n"
    "echo 'welcome' \n";

TEST(TerminalProbe, ReadsWhatTheUsersInteractiveShellPutsOnPath) {
  for (const char* shell : {"/usr/bin/bash", "/usr/bin/zsh"}) {
    const TerminalHome home(kNvmLines);
    // Only SHELL is answered, so the shell to start comes from the test and not from the account
    // running it.
    const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
      if (name == "SHELL") return shell;
      return std::nullopt;
    };
    const std::string name = fs::path(shell).filename();
    const ProbeEnv probe = terminal_probe(env)(home.tmp.path(), name);
    EXPECT_EQ(probe.tools.at("node"), (ProbeBin{(home.nvm_bin / "node").string(), "v20.11.0"})) << shell;
    // The value holds the expanded home, which shows that the shell itself worked it out.
    EXPECT_EQ(probe.vars.at("NVM_DIR"), (home.tmp.path() / ".nvm").string()) << shell;
    EXPECT_EQ(probe.notices, std::vector<records::RuntimeNotice>{}) << shell;
  }
}

TEST(TerminalProbe, FallsBackToOurOwnPathAndSaysWhyWithTheDetailInTheLog) {
  struct Case {
    const char* name;
    const char* shell;
    std::string rc;
    records::RuntimeNotice notice;
    std::string log;
  };
  // Each case brings about one cause: timeout, ended, unsupported or failed. The notice names just
  // the program and the cause, while the log line has the shell's full path and the detail. In the
  // last two cases the start-up text would work, so the reason lies in the shell alone.
  const Case cases[] = {
      {"a start-up file that never ends",
       "/usr/bin/bash",
       "exec /bin/sleep 30\n",
       {.code = "terminal_unread", .program = "bash", .cause = "timeout", .seconds = 1},
       "WARN corvantis_lib::runtimes could not read a new terminal's environment shell=/usr/bin/bash "
       "error=bash gave no answer within 1 s"},
      {"a start-up file that leaves the shell",
       "/usr/bin/zsh",
       "exit 3\n",
       {.code = "terminal_unread", .program = "zsh", .cause = "ended"},
       "WARN corvantis_lib::runtimes could not read a new terminal's environment shell=/usr/bin/zsh "
       "error=zsh ended before printing its PATH"},
      {"a shell it does not read",
       "/usr/bin/fish",
       kNvmLines,
       {.code = "terminal_unread", .program = "fish", .cause = "unsupported"},
       "WARN corvantis_lib::runtimes could not read a new terminal's environment shell=/usr/bin/fish "
       "error=Corvantis reads new terminals only from bash and zsh"},
      {"a shell that is not there",
       "/nowhere/bash",
       kNvmLines,
       {.code = "terminal_unread", .program = "bash", .cause = "failed"},
       "WARN corvantis_lib::runtimes could not read a new terminal's environment shell=/nowhere/bash "
       "error=/nowhere/bash: No such file or directory"},
  };
  for (const auto& c : cases) {
    const TerminalHome home(c.rc);
    const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
      if (name == "SHELL") return c.shell;
      return std::nullopt;
    };
    cv::testing::LogCapture logs;
    const auto start = std::chrono::steady_clock::now();
    // The limit of 1 s applies to reading the terminal's environment and is the number that
    // appears in the timeout notice and its log line.
    const ProbeEnv probe = terminal_probe(env, {}, 1s)(home.tmp.path(), fs::path(c.shell).filename());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
    // The fallback is a full probe on the process's own PATH, so node is still found, in the
    // version from system_bin.
    EXPECT_EQ(probe.tools.at("node"), (ProbeBin{(home.system_bin / "node").string(), "v20.20.2"})) << c.name;
    EXPECT_EQ(probe.notices, std::vector<records::RuntimeNotice>{c.notice}) << c.name;
    // Comparing the whole list also rules out a second message about the same failure.
    EXPECT_EQ(logs.lines, std::vector<std::string>{c.log}) << c.name;
  }
}

// The state letter of /proc/<pid>/stat, 0 when there is no such process.
char process_state(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // The program name stands in parentheses and may itself hold blanks or a ')', so the last one is
  // searched for. The state comes two characters later: "12 (a b) S 1" gives 'S'. A line too short
  // for that gives '?'.
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// A file that does not exist gives an empty list, so a start-up file that never ran counts as zero
// runs.
std::vector<std::string> lines_in(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(TerminalProbe, ReadsTheStartUpFilesOnceUntilOneChangesAndEndsWhatTheyStarted) {
  // A start-up file with side effects: it counts its runs, starts an ssh-agent (which leaves our
  // process group and session) and a background job that holds the shell's outputs open.
  const std::string rc = kNvmLines +
                         "echo run >> \"$HOME/runs\"\n"
                         "eval \"$(ssh-agent -s)\" >/dev/null\n"
                         "echo \"$SSH_AGENT_PID\" >> \"$HOME/agents\"\n"
                         "(sleep 300 &)\n"
                         "export CV_FROM_RC='a b'\n";
  for (const char* shell : {"/usr/bin/bash", "/usr/bin/zsh"}) {
    TerminalHome home(rc);
    // Keeps temporary files of the programs started by the shell inside the test's own folder.
    home.env.set("TMPDIR", home.tmp.path().string());
    const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
      if (name == "SHELL") return shell;
      return std::nullopt;
    };
    // The test keeps its own hold on the cache it gives to the probe, so that it can call forget()
    // on it later.
    auto cache = std::make_shared<TerminalEnvCache>(
        [](const fs::path& program) { return read_terminal_env(program, kTerminalReadLimit); });
    const auto probe = terminal_probe(env, {}, kTerminalReadLimit, cache);
    const std::string name = fs::path(shell).filename();

    const auto start = std::chrono::steady_clock::now();
    const ProbeEnv first = probe(home.tmp.path(), name);
    // The shell's answer is read at its end marker; the sleep holding its pipes is not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << shell;
    EXPECT_EQ(first.notices, std::vector<records::RuntimeNotice>{}) << shell;
    EXPECT_EQ(first.tools.at("node"), (ProbeBin{(home.nvm_bin / "node").string(), "v20.11.0"})) << shell;
    ASSERT_TRUE(first.environment) << shell;
    const Environment& got = *first.environment;
    // The value contains a blank and has to arrive in one piece.
    EXPECT_NE(std::find(got.begin(), got.end(), std::pair<std::string, std::string>{"CV_FROM_RC", "a b"}), got.end());
    // This variable must not be passed on with the environment the user's shell produced.
    for (const auto& [var, value] : got) EXPECT_NE(var, "CORVANTIS_RUN") << shell;

    (void)probe(home.tmp.path(), name);
    // The start-up file appends a line to runs each time it is read. The count is still 1 after
    // two probes, becomes 2 once the file's time has changed, and 3 after forget().
    EXPECT_EQ(lines_in(home.tmp.path() / "runs").size(), 1u) << shell << ": a second detection ran it again";

    // An edit of the start-up file, even within the same second and of the same size.
    const fs::path rc_file = home.tmp.path() / (name == "zsh" ? ".zshrc" : ".bashrc");
    // Only the time moves, by a single millisecond, while the text stays the same; a cache that
    // compared sizes or whole seconds would miss it.
    fs::last_write_time(rc_file, fs::last_write_time(rc_file) + 1ms);
    (void)probe(home.tmp.path(), name);
    EXPECT_EQ(lines_in(home.tmp.path() / "runs").size(), 2u) << shell;
    // Emptying the cache has to cause a new reading even though no file has changed.
    cache->forget();
    (void)probe(home.tmp.path(), name);
    EXPECT_EQ(lines_in(home.tmp.path() / "runs").size(), 3u) << shell;

    const auto agents = lines_in(home.tmp.path() / "agents");
    // Three readings started three agents, so each of them, not just the last, is checked below.
    EXPECT_EQ(agents.size(), 3u) << shell;
    for (const auto& pid : agents) {
      const char state = process_state(pid);
      // A process that has ended keeps its entry in state Z until its parent collects it, so that
      // counts as gone, just like a missing entry.
      EXPECT_TRUE(state == 0 || state == 'Z') << shell << ": ssh-agent " << pid << " is still there";
    }
  }
}

}  // namespace
}  // namespace cv::runtimes
