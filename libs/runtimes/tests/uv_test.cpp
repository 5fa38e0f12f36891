/*
 * Runs the uv support against small shell scripts that play uv in a temporary home. Detection
 * picks a program, asks it for its two folders and gathers the answers, the variables and the
 * python found by the probe in a UvInstall. The Uv object works from that record: it builds
 * commands, lists what is on disk, finds the default and reads the downloads on offer. Tests of
 * the later steps fill the record by hand, so they don't depend on detection.
 */
#include "uv.hpp"

#include <gtest/gtest.h>

#include "fake_home.hpp"
#include "listing_rows.hpp"

namespace cv::runtimes {
namespace {

namespace fs = std::filesystem;

using testing::last_two;
using testing::log_lines;
using testing::rows;
using testing::TempHome;
using testing::Transcript;
using testing::write_fake_manager;
using testing::write_sized;
using testing::write_text;

// A fake uv whose "python dir" answers `dir` and "python dir --bin" `bin`.
void write_dir_answering_uv(const fs::path& program, const std::string& dir, const std::string& bin,
                            const std::string& err = "", int code = 0) {
  // The answers lie in files that the script prints with cat, so line breaks and carriage returns
  // arrive unchanged. The error text goes into the script between single quotes and therefore must
  // not contain one.
  write_text(program.string() + ".dir", dir);
  write_text(program.string() + ".bin", bin);
  // In "python dir --bin" the third argument is --bin, which picks the answer. The output is
  // printed even when the exit code says failure, so a test can check that it is then ignored.
  write_text(program, "#!/bin/sh\nprintf '%s' '" + err + "' >&2\nif [ \"$3\" = --bin ]; then cat '" + program.string() +
                          ".bin'; else cat '" + program.string() + ".dir'; fi\nexit " + std::to_string(code) + "\n");
  // A script needs the execute permission, which a newly written file doesn't have.
  fs::permissions(program, fs::perms::owner_all);
}

// Programs are added from the lowest rank to the highest: .cargo/bin, then .local/bin, then the
// one the probe found. The earlier ones stay in place, so each step shows that the new one wins.
TEST(Uv, DetectionFindsTheProgramInOrder) {
  TempHome home;
  ProbeEnv probe = home.probe();
  EXPECT_EQ(detect_uv(probe), nullptr);

  // The fake prints nothing and exits with 1. Detection still succeeds, since the folders then
  // come from the defaults.
  write_fake_manager(home / ".cargo/bin/uv", {"", "", 1});
  auto cargo = detect_uv(probe);
  ASSERT_NE(cargo, nullptr);
  EXPECT_EQ(cargo->install().program, home / ".cargo/bin/uv");
  // The version is taken from the probe's text for the tool. The probe knows no uv here, so there
  // is none.
  EXPECT_EQ(cargo->version(), std::nullopt);

  write_fake_manager(home / ".local/bin/uv", {"", "", 1});
  EXPECT_EQ(detect_uv(probe)->install().program, home / ".local/bin/uv");

  write_fake_manager(home / "path/uv", {"", "", 1});
  // The version is the number within the text, without the name before it and the build details
  // after it.
  probe.tools["uv"] = {(home / "path/uv").string(), "uv 0.4.18 (7b55e9790 2024-10-01)"};
  auto on_path = detect_uv(probe);
  EXPECT_EQ(on_path->install().program, home / "path/uv");
  EXPECT_EQ(on_path->version(), "0.4.18");
  // The log shows two runs and no more: detection asks for the folders and doesn't run uv again
  // for its version.
  EXPECT_EQ(log_lines(home / "path/uv"),
            (std::vector<std::string>{"argv [python] [dir]", "argv [python] [dir] [--bin]"}));
}

TEST(Uv, TheFoldersComeFromUvElseFromItsVariables) {
  struct Case {
    const char* name;
    std::string dir_out, bin_out, err;
    int code;
    std::map<std::string, std::string> vars;
    std::string install_dir, bin_dir;  // "@" is the home folder
  };
  // The first line that isn't blank counts, without its outer blanks. When uv fails or prints only
  // blank lines, uv's own variable decides, then the XDG one, then the default below the home.
  // Thus UV_PYTHON_BIN_DIR=/pb beats XDG_BIN_HOME=/xb, while an empty value is passed over.
  const Case cases[] = {
      // clang-format off
      {"uv's answers, blank lines first", "\n  \n /u/python \n/second\n", "\r\n/u/bin\r\n", "", 0, {}, "/u/python",
       "/u/bin"},
      {"a warning on standard error first", "/u/python\n", "/u/bin\n", "warning: something\n", 0, {}, "/u/python",
       "/u/bin"},
      {"failing: the home's defaults", "/u/python\n", "/u/bin\n", "", 2, {}, "@/.local/share/uv/python",
       "@/.local/bin"},
      {"only blank lines", "\n\n", "  ", "", 0, {}, "@/.local/share/uv/python", "@/.local/bin"},
      {"failing with XDG folders", "", "", "", 1, {{"XDG_DATA_HOME", "/d"}, {"XDG_BIN_HOME", "/xb"}},
       "/d/uv/python", "/xb"},
      {"failing with uv's own variables", "", "", "", 1,
       {{"XDG_DATA_HOME", "/d"}, {"XDG_BIN_HOME", "/xb"}, {"UV_PYTHON_INSTALL_DIR", "/pi"}, {"UV_PYTHON_BIN_DIR", "/pb"}},
       "/pi", "/pb"},
      {"empty variables count as unset", "", "", "", 1,
       {{"XDG_DATA_HOME", ""}, {"UV_PYTHON_BIN_DIR", ""}, {"UV_PYTHON_INSTALL_DIR", ""}}, "@/.local/share/uv/python",
       "@/.local/bin"},
      // clang-format on
  };
  for (const auto& c : cases) {
    // A new home for each case keeps the script and the answer files of the case before out of the
    // way.
    TempHome home;
    const fs::path program = home / ".local/bin/uv";
    write_dir_answering_uv(program, c.dir_out, c.bin_out, c.err, c.code);
    const auto uv = detect_uv(home.probe(c.vars));
    ASSERT_NE(uv, nullptr) << c.name;
    // The temporary home has another path in each run, so the table writes "@" and it is filled in
    // here: "@/.local/bin" becomes the home's path followed by "/.local/bin".
    const auto at_home = [&](const std::string& p) {
      return p.starts_with('@') ? fs::path(home.path.string() + p.substr(1)) : fs::path(p);
    };
    EXPECT_EQ(uv->install().install_dir, at_home(c.install_dir)) << c.name;
    EXPECT_EQ(uv->install().bin_dir, at_home(c.bin_dir)) << c.name;
  }
}

TEST(Uv, TheVariablesGoToEveryCommand) {
  TempHome home;
  // The last list names the variables that the fake writes to its log, with "unset" for one it
  // doesn't see.
  write_fake_manager(home / ".local/bin/uv", {"", "", 1}, {"UV_PYTHON_BIN_DIR", "XDG_BIN_HOME", "XDG_DATA_HOME"});
  const auto uv = detect_uv(home.probe({{"XDG_BIN_HOME", "/xb"},
                                        {"UV_PYTHON_BIN_DIR", "/pb"},
                                        {"XDG_DATA_HOME", ""},
                                        {"UV_PYTHON_INSTALL_DIR", "/pi"}}));
  ASSERT_NE(uv, nullptr);
  // The list has a fixed order that isn't alphabetical, and the empty XDG_DATA_HOME is left out of
  // it. Detection already runs uv with these variables, as the log below shows; otherwise uv could
  // name other folders than the later commands use.
  EXPECT_EQ(uv->install().env,
            (std::vector<std::pair<std::string, std::string>>{
                {"UV_PYTHON_INSTALL_DIR", "/pi"}, {"UV_PYTHON_BIN_DIR", "/pb"}, {"XDG_BIN_HOME", "/xb"}}));
  EXPECT_EQ(log_lines(home / ".local/bin/uv"),
            (std::vector<std::string>{"argv [python] [dir]", "UV_PYTHON_BIN_DIR=/pb", "XDG_BIN_HOME=/xb",
                                      "XDG_DATA_HOME unset", "argv [python] [dir] [--bin]", "UV_PYTHON_BIN_DIR=/pb",
                                      "XDG_BIN_HOME=/xb", "XDG_DATA_HOME unset"}));
  struct Case {
    JobAction action;
    std::vector<std::string> args;
  };
  // Setting the default is an install with --default, not a command of its own.
  const Case cases[] = {
      {JobAction::Install, {"python", "install", "3.12.1"}},
      {JobAction::Uninstall, {"python", "uninstall", "3.12.1"}},
      {JobAction::SetDefault, {"python", "install", "--default", "3.12.1"}},
  };
  for (const auto& c : cases) {
    const ToolCommand command = uv->command(c.action, "3.12.1");
    EXPECT_EQ(command.program, (home / ".local/bin/uv").string());
    EXPECT_EQ(command.args, c.args);
    // Without the same variables an install could land in a folder other than the one listed.
    EXPECT_EQ(command.env, uv->install().env);
  }
}

TEST(Uv, InstalledPythonsAndTheDefault) {
  TempHome home;
  const fs::path dir = home / "python";
  // The names are given out of order and cover two implementations, so the expected list shows
  // both the sorting and the labels.
  for (const auto name : {"cpython-3.12.1-linux-x86_64-gnu", "cpython-3.9.19-linux-x86_64-gnu",
                          "pypy-3.10.14-linux-x86_64-gnu", "cpython-3.12.0-linux-x86_64-gnu"})
    write_sized(dir / name / "bin/python3", 10);
  // From here on come entries that must not be listed: names with a leading dot, a name without a
  // dash, a plain file, a link and a name that isn't UTF-8.
  fs::create_directories(dir / ".lock");
  fs::create_directories(dir / ".cache-x");
  fs::create_directories(dir / "nodash");
  write_text(dir / "cpython-3.13.0-file", "");
  // The link leads to a version that has its own folder, so following it would list 3.12.1 twice.
  fs::create_symlink(dir / "cpython-3.12.1-linux-x86_64-gnu", dir / "cpython-3.12-linux-x86_64-gnu");
  fs::create_directories(dir / "cpython-3.11.0-\xff");

  UvInstall u{home / "uv", dir, "/b", "/b", {}, {}, UvPython{"/b/python3", "3.12.1"}};
  const Uv uv(u);
  const auto installed = uv.installed();
  std::vector<std::string> listed;
  for (const auto& v : installed) listed.push_back(v.version);
  // The order goes by the numbers, whatever the implementation: pypy 3.10.14 stands between 3.12.0
  // and 3.9.19. The label names the implementation for pypy and leaves it out for cpython.
  EXPECT_EQ(listed, (std::vector<std::string>{"3.12.1", "3.12.0", "pypy 3.10.14", "3.9.19"}));
  ASSERT_FALSE(installed.empty());
  EXPECT_EQ(installed[0].path, (dir / "cpython-3.12.1-linux-x86_64-gnu/bin/python3").string());
  EXPECT_EQ(installed[0].bytes, 10u);

  // A default needs a python inside the bin folder, here "/b", whose version matches an installed
  // one. The answer is the full folder name, not the short label.
  EXPECT_EQ(uv.default_version(installed), "cpython-3.12.1-linux-x86_64-gnu");
  // "3.12" fits both 3.12.1 and 3.12.0. The list is sorted newest first, and the newer one is the
  // answer.
  u.python = UvPython{"/b/python3", "3.12"};
  EXPECT_EQ(Uv(u).default_version(installed), "cpython-3.12.1-linux-x86_64-gnu");
  u.python = UvPython{"/b/python3", "3.11.2"};
  EXPECT_EQ(Uv(u).default_version(installed), std::nullopt);
  u.python = UvPython{"/usr/bin/python3", "3.12.1"};
  EXPECT_EQ(Uv(u).default_version(installed), std::nullopt) << "a python outside the bin folder";
  u.python.reset();
  EXPECT_EQ(Uv(u).default_version(installed), std::nullopt);
  // An install folder that doesn't exist gives an empty list, not an error.
  u.install_dir = home / "nowhere";
  EXPECT_EQ(Uv(u).installed().size(), 0u);
}

TEST(Uv, ThePythonOfTheProbe) {
  TempHome home;
  write_fake_manager(home / ".local/bin/uv", {"", "", 1});
  ProbeEnv probe = home.probe();
  // The version is what follows the word in the probe's text, so "Python 3.12.1" gives "3.12.1".
  probe.tools["python3"] = {"/b/python3", "Python 3.12.1"};
  EXPECT_EQ(detect_uv(probe)->install().python->version, "3.12.1");
  probe.tools["python"] = {"/b/python", "Python"};
  EXPECT_FALSE(detect_uv(probe)->install().python.has_value()) << "python is taken first, and has no version";
  // Once python has a version it is used, even though python3 offers a newer one.
  probe.tools["python"] = {"/b/python", "Python 2.7.18"};
  EXPECT_EQ(detect_uv(probe)->install().python->path, "/b/python");
}

TEST(Uv, TheListingIsReadFromStandardOutputAlone) {
  // An entry is kept if it is an object with a version text that isn't empty, the implementation
  // "cpython" in exactly this spelling and the variant "default". The entry with the number 3.12,
  // the one without a variant and the bare string are skipped without spoiling the rest. The last
  // entry shows that no key is needed.
  const std::string listing = R"([
    {"key":"cpython-3.14.0a3-linux-x86_64-gnu","version":"3.14.0a3","implementation":"cpython","variant":"default"},
    {"key":"cpython-3.13.1+freethreaded-linux","version":"3.13.1","implementation":"cpython","variant":"freethreaded"},
    {"key":"cpython-3.13.0rc2-linux-x86_64-gnu","version":"3.13.0rc2","implementation":"cpython","variant":"default"},
    {"key":"cpython-3.13.1-linux-x86_64-gnu","version":"3.13.1","implementation":"cpython","variant":"default"},
    {"key":"cpython-3.13.1-linux-aarch64-gnu","version":"3.13.1","implementation":"cpython","variant":"default"},
    {"key":"pypy-3.10.14-linux-x86_64-gnu","version":"3.10.14","implementation":"pypy","variant":"default"},
    {"key":"cpython-3.12.8b1-linux","version":"3.12.8b1","implementation":"cpython","variant":"default"},
    {"version":"3.12.7","implementation":"CPython","variant":"default"},
    {"version":3.12,"implementation":"cpython","variant":"default"},
    {"version":"","implementation":"cpython","variant":"default"},
    {"version":"3.11.10","implementation":"cpython"},
    "3.11.9",
    {"version":"3.9.20","implementation":"cpython","variant":"default"}
  ])";
  TempHome home;
  const fs::path program = home / "uv";
  UvInstall u{program, home / "python", home / "bin", "", {{"XDG_DATA_HOME", "/d"}}, {}, {}};
  const Uv uv(u);
  struct Case {
    const char* name;
    Transcript transcript;
    Result<std::vector<std::string>> rows;
  };
  // Version 3.13.1 comes for two processors but is listed once, and it moves ahead of 3.13.0rc2.
  // The mark "latest" goes to the newest version that isn't a pre-release, so 3.14.0a3 at the top
  // doesn't get it, and a list of pre-releases has none.
  const Case cases[] = {
      {"a warning on standard error beside the JSON",
       {listing, "warning: `VIRTUAL_ENV=.venv` does not match\n"},
       std::vector<std::string>{"3.14.0a3 [pre-release]", "3.13.1 [latest]", "3.13.0rc2 [pre-release]",
                                "3.12.8b1 [pre-release]", "3.9.20"}},
      {"only pre-releases: no latest",
       {R"([{"version":"3.14.0a3","implementation":"cpython","variant":"default"},)"
        R"({"version":"3.14.0rc1","implementation":"cpython","variant":"default"}])"},
       std::vector<std::string>{"3.14.0a3 [pre-release]", "3.14.0rc1 [pre-release]"}},
      {"an empty array", {"[]\n"}, std::vector<std::string>{}},
      {"not JSON",
       {"error: no network\n"},
       cv::unexpected(RuntimesError::Failed{"uv gave an unreadable list of Python versions"})},
      {"JSON but no array",
       {R"({"versions":[]})"},
       cv::unexpected(RuntimesError::Failed{"uv gave an unreadable list of Python versions"})},
      {"a failing run passes the runner's error on",
       {"", "error: offline\n", 2},
       cv::unexpected(RuntimesError::Failed{"error: offline"})},
  };
  for (const auto& c : cases) {
    // The transcript holds standard output, standard error and the exit code. A warning beside
    // exit code 0 is ignored; with exit code 2 the text on standard error becomes the error,
    // without its line break.
    write_fake_manager(program, c.transcript, {"XDG_DATA_HOME"});
    JobControl control;
    const auto answer = uv.available(CommandRunner(control));
    EXPECT_EQ(rows(answer), c.rows) << c.name;
  }
  // One run logs two lines, its arguments and the one variable asked for, so the last two belong
  // to the last run.
  EXPECT_EQ(last_two(log_lines(program)),
            (std::vector<std::string>{"argv [python] [list] [--only-downloads] [--output-format] [json]",
                                      "XDG_DATA_HOME=/d"}));
}

TEST(Uv, LabelsPinsAndPaths) {
  struct Case {
    const char* text;
    const char* label;
  };
  // The label is the implementation and the version, with cpython left unsaid. The platform after
  // the version is dropped, and a text without a dash stays as it is.
  const Case cases[] = {
      {"cpython-3.12.1-linux-x86_64-gnu", "3.12.1"},
      {"pypy-3.10.14-linux-x86_64-gnu", "pypy 3.10.14"},
      {"cpython-3.13.0", "3.13.0"},
      {"graalpy-24.1.1-linux", "graalpy 24.1.1"},
      {"3.12", "3.12"},
  };
  for (const auto& c : cases) EXPECT_EQ(python_label(c.text), c.label) << c.text;

  // The bin folder is given twice: as a real path, which path_dirs and the path checks use, and as
  // text with $HOME, which goes into the shell's start-up line.
  UvInstall u{"/h/.local/bin/uv", "/h/.local/share/uv/python", "/h/.local/bin", "$HOME/.local/bin", {}, "0.4.18", {}};
  const Uv uv(u);
  EXPECT_EQ(uv.name(), "uv");
  EXPECT_EQ(uv.lang(), "python");
  EXPECT_EQ(uv.version(), "0.4.18");
  EXPECT_EQ(uv.project_file(), ".python-version");
  // The pin file gets the short version and a line break, not the folder name, which would tie the
  // project to one platform.
  EXPECT_EQ(uv.project_content("cpython-3.12.1-linux-x86_64-gnu"), "3.12.1\n");
  EXPECT_EQ(uv.project_content("3.12"), "3.12\n");
  EXPECT_EQ(uv.rc_lines(), std::vector<std::string>{"export PATH=\"$HOME/.local/bin:$PATH\""});
  EXPECT_EQ(uv.path_dirs(), std::vector<fs::path>{"/h/.local/bin"});
  EXPECT_FALSE(uv.free_input());
  JobControl control;
  EXPECT_FALSE(uv.check_updates(CommandRunner(control)).has_value());
  EXPECT_EQ(uv.upgrade_command("3.12.1"), std::nullopt);

  struct PathCase {
    const char* path;
    bool owned, on_path;
  };
  // Both of uv's folders and what lies below them are owned, but only the bin folder itself counts
  // as being on PATH; a program inside it doesn't. Trailing slashes are ignored, while upper and
  // lower case differ.
  const PathCase paths[] = {
      {"/h/.local/bin/python3", true, false}, {"/h/.local/bin", true, true},
      {"/h/.local/bin//", true, true},        {"/h/.local/share/uv/python/cpython-3.12.1/bin/python3", true, false},
      {"/H/.local/bin", false, false},        {"/usr/bin", false, false},
  };
  for (const auto& c : paths) {
    EXPECT_EQ(uv.owns(c.path), c.owned) << c.path;
    ProbeEnv probe;
    probe.path = {c.path};
    EXPECT_EQ(uv.on_path(probe), c.on_path) << c.path;
  }
  // A backslash in the real folder leaves no start-up line at all, although the text with $HOME in
  // the record hasn't changed.
  u.bin_dir = "/h/\\bin";
  EXPECT_EQ(Uv(u).rc_lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace cv::runtimes
