/*
 * Tests the mise back end without a real mise: finding the installation, listing installed and
 * available versions, reading the default from the global configuration, and building commands,
 * PATH folders and shell lines. Detection starts from a ProbeEnv, while most other tests make a
 * MiseInstall by hand and wrap it in a Mise object for one language. Version folders and
 * configuration are real files in a temporary home. Where mise has to answer, a fake program plays
 * a transcript and logs how it was called.
 */
#include "mise.hpp"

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

// Makes the record that Mise objects share, with a fixed version and MISE_YES as its only
// variable. The program's path also serves as its display text, and the program need not exist as
// long as the test runs no command.
std::shared_ptr<const MiseInstall> install_at(const fs::path& program, const fs::path& data, const fs::path& config,
                                              std::string shell = "bash") {
  return std::make_shared<const MiseInstall>(
      MiseInstall{program, program.string(), data, config, std::move(shell), {{"MISE_YES", "1"}}, "2024.5.3"});
}

TEST(Mise, DetectionPrefersThePathThenTheCandidateFolders) {
  TempHome home;
  ProbeEnv probe = home.probe();
  EXPECT_EQ(detect_mise(probe), nullptr);
  fs::create_directories(home / ".local/bin/mise");  // a folder: no program
  EXPECT_EQ(detect_mise(probe), nullptr);

  write_text(home / ".cargo/bin/mise", "");
  // The folder named mise in ~/.local/bin is passed over and the search goes on to ~/.cargo/bin.
  // The file written next, in mise's own data folder, comes before that one.
  EXPECT_EQ(detect_mise(probe)->program, home / ".cargo/bin/mise");
  write_text(home / ".local/share/mise/bin/mise", "");
  auto candidate = detect_mise(probe);
  EXPECT_EQ(candidate->program, home / ".local/share/mise/bin/mise");
  // A program found only by its place has no version, since the probe brought no version text for
  // it. The display path starts with $HOME so that it can go into a shell start-up file.
  EXPECT_EQ(candidate->version, std::nullopt);
  EXPECT_EQ(candidate->program_display, "$HOME/.local/share/mise/bin/mise");

  // The candidate files are still there, so this shows that the probe's find on PATH wins. The
  // version is the first word of its text: "2024.5.3 linux-x64 (2024-05-10)" gives 2024.5.3.
  probe.tools["mise"] = {"/usr/local/bin/mise", "2024.5.3 linux-x64 (2024-05-10)"};
  probe.shell = "zsh";
  auto on_path = detect_mise(probe);
  EXPECT_EQ(on_path->program, "/usr/local/bin/mise");
  EXPECT_EQ(on_path->version, "2024.5.3");
  EXPECT_EQ(on_path->shell, "zsh");
  EXPECT_EQ(on_path->data_dir, home / ".local/share/mise");
  EXPECT_EQ(on_path->global_config, home / ".config/mise/config.toml");
}

TEST(Mise, FoldersAndTheEnvironmentFromTheProbesVariables) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    std::string data_dir, global_config;  // "@" is the home folder
    std::vector<std::pair<std::string, std::string>> env;
  };
  // The configuration file comes from MISE_GLOBAL_CONFIG_FILE, else from config.toml in
  // MISE_CONFIG_DIR, else from mise/config.toml under XDG_CONFIG_HOME, else from ~/.config.
  // Variables that are set and not empty are handed on even when another one overrules them, as
  // XDG_CONFIG_HOME is beside MISE_CONFIG_DIR. LOCALAPPDATA is left out, and MISE_YES stands last.
  const Case cases[] = {
      // clang-format off
      {"nothing set", {}, "@/.local/share/mise", "@/.config/mise/config.toml", {{"MISE_YES", "1"}}},
      {"empty variables count as unset",
       {{"MISE_DATA_DIR", ""}, {"XDG_DATA_HOME", ""}, {"MISE_CONFIG_DIR", ""}, {"XDG_CONFIG_HOME", ""},
        {"MISE_GLOBAL_CONFIG_FILE", ""}, {"MISE_CACHE_DIR", ""}},
       "@/.local/share/mise",
       "@/.config/mise/config.toml",
       {{"MISE_YES", "1"}}},
      {"XDG folders",
       {{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s"}},
       "/d/mise",
       "/c/mise/config.toml",
       {{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s"}, {"MISE_YES", "1"}}},
      {"MISE_CONFIG_DIR leaves XDG_CONFIG_HOME out of it",
       {{"MISE_CONFIG_DIR", "/mc"}, {"XDG_CONFIG_HOME", "/c"}},
       "@/.local/share/mise",
       "/mc/config.toml",
       {{"MISE_CONFIG_DIR", "/mc"}, {"XDG_CONFIG_HOME", "/c"}, {"MISE_YES", "1"}}},
      {"mise's own variables win, in table order",
       {{"XDG_CACHE_HOME", "/xc"}, {"MISE_GLOBAL_CONFIG_FILE", "/g.toml"}, {"MISE_CONFIG_DIR", "/mc"},
        {"MISE_DATA_DIR", "/md"}, {"XDG_DATA_HOME", "/d"}, {"MISE_STATE_DIR", "/ms"}, {"LOCALAPPDATA", "/l"}},
       "/md",
       "/g.toml",
       {{"MISE_DATA_DIR", "/md"}, {"MISE_CONFIG_DIR", "/mc"}, {"MISE_STATE_DIR", "/ms"},
        {"MISE_GLOBAL_CONFIG_FILE", "/g.toml"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/xc"},
        {"MISE_YES", "1"}}},
      // clang-format on
  };
  for (const auto& c : cases) {
    TempHome home;
    ProbeEnv probe = home.probe(c.vars);
    // The version text may be empty: the path alone makes it an installation.
    probe.tools["mise"] = {"/usr/bin/mise", ""};
    const auto install = detect_mise(probe);
    ASSERT_NE(install, nullptr) << c.name;
    // The home folder is new for each case, so "@/.config" can only be turned into a real path
    // here.
    const auto at_home = [&](const std::string& p) {
      return p.starts_with('@') ? fs::path(home.path.string() + p.substr(1)) : fs::path(p);
    };
    EXPECT_EQ(install->data_dir, at_home(c.data_dir)) << c.name;
    EXPECT_EQ(install->global_config, at_home(c.global_config)) << c.name;
    EXPECT_EQ(install->env, c.env) << c.name;
  }
}

TEST(Mise, NineObjectsShareOneInstallation) {
  const auto install = install_at("/usr/bin/mise", "/d", "/c.toml");
  const ManagerList list = mise_managers(install);
  std::vector<std::string> langs;
  for (const auto& m : list) langs.push_back(m->name() + ":" + m->lang());
  EXPECT_EQ(langs, (std::vector<std::string>{"mise:node", "mise:python", "mise:rust", "mise:go", "mise:java",
                                             "mise:ruby", "mise:deno", "mise:bun", "mise:php"}));
  // Nine managers and the local variable make ten owners. A manager with a copy of its own would
  // lower the count.
  EXPECT_EQ(install.use_count(), 10);
  EXPECT_EQ(list[3]->version(), "2024.5.3");
  // No installation gives an empty list, so the result of a failed detection can be passed
  // straight in.
  EXPECT_TRUE(mise_managers(nullptr).empty());
}

TEST(Mise, InstalledVersionsAreRealFoldersNewestFirst) {
  TempHome home;
  const fs::path node = home / "data/installs/node";
  // The order is by number and not by text: 20.11.1 comes before 20.9.0, although '1' sorts before
  // '9'.
  for (const auto v : {"20.11.1", "18.19.0", "20.9.0"}) write_sized(node / v / "bin/node", 5);
  // None of the next four may be listed: a plain file, a folder with a leading dot, a link that
  // would show 20.11.1 a second time as 20, and a name that is not valid UTF-8.
  write_text(node / "notes.txt", "");
  fs::create_directories(node / ".cache");
  fs::create_symlink(node / "20.11.1", node / "20");
  fs::create_directories(node / "\xff");
  const Mise mise(install_at("/usr/bin/mise", home / "data", home / "config.toml"), "node");
  const auto installed = mise.installed();
  std::vector<std::string> ids;
  for (const auto& v : installed) ids.push_back(v.id + "=" + v.version);
  EXPECT_EQ(ids, (std::vector<std::string>{"20.11.1=20.11.1", "20.9.0=20.9.0", "18.19.0=18.19.0"}));
  ASSERT_FALSE(installed.empty());
  EXPECT_EQ(installed[0].path, (node / "20.11.1").string());
  EXPECT_EQ(installed[0].bytes, 5u);
  // A language with no folder under installs has no versions, which is no error.
  EXPECT_TRUE(Mise(install_at("/usr/bin/mise", home / "data", home / "config.toml"), "go").installed().empty());
}

TEST(Mise, WhatMiseListsAsInstalled) {
  struct Case {
    const char* name;
    std::string json;
    std::optional<MiseInstalledLists> lists;
  };
  const std::string a = R"({"version":"22.2.0","install_path":"/d/installs/node/22.2.0","installed":true})";
  // A bad entry costs only itself: the good version after 1, "x" and null is still read. A wrong
  // shape around the entries, such as a tool that is no array, gives no lists at all. That differs
  // from an empty answer: {} means that mise has nothing installed, while nullopt means that its
  // text could not be used.
  const Case cases[] = {
      {"one tool", "{\"node\":[" + a + "]}", MiseInstalledLists{{"node", {{"22.2.0", "/d/installs/node/22.2.0"}}}}},
      {"a linked version",
       R"({"node":[{"version":"19.0.0","install_path":"/d/installs/node/19.0.0","symlinked_to":"/x","installed":true}]})",
       MiseInstalledLists{{"node", {{"19.0.0", "/d/installs/node/19.0.0", true}}}}},
      {"no tools", "{}", MiseInstalledLists{}},
      {"a tool without versions", R"({"go":[]})", MiseInstalledLists{{"go", {}}}},
      {"not installed", R"({"node":[{"version":"1.0.0","install_path":"/d/1","installed":false}]})",
       MiseInstalledLists{{"node", {}}}},
      {"installed not a boolean", R"({"node":[{"version":"1.0.0","install_path":"/d/1","installed":"yes"}]})",
       MiseInstalledLists{{"node", {}}}},
      {"no version, an empty one, a path, dots",
       R"({"node":[{"install_path":"/d/1"},{"version":"","install_path":"/d/1"},)"
       R"({"version":"../x","install_path":"/d/1"},{"version":"..","install_path":"/d/1"}]})",
       MiseInstalledLists{{"node", {}}}},
      {"a relative or missing path", R"({"node":[{"version":"1.0.0","install_path":"d/1"},{"version":"2.0.0"}]})",
       MiseInstalledLists{{"node", {}}}},
      {"an element that is no object", R"({"node":[1,"x",null,)" + a + "]}",
       MiseInstalledLists{{"node", {{"22.2.0", "/d/installs/node/22.2.0"}}}}},
      {"a tool that is no array", R"({"node":{}})", std::nullopt},
      {"an array", "[" + a + "]", std::nullopt},
      {"not JSON", "mise ERROR something", std::nullopt},
      {"the empty text", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_mise_ls_installed(c.json), c.lists) << c.name;
}

TEST(Mise, WithoutMisesListAVersionFolderCountsWhenItHoldsItsBin) {
  TempHome home;
  const fs::path node = home / "data/installs/node";
  write_sized(node / "22.2.0/bin/node", 3);
  fs::create_directories(node / "23.0.0");  // what a cancelled download leaves
  // No list from mise is given here, so the folders themselves decide: 22.2.0 has a bin and
  // counts, 23.0.0 is empty and does not.
  auto install = install_at("/usr/bin/mise", home / "data", home / "config.toml");
  std::vector<std::string> ids;
  for (const auto& v : Mise(install, "node").installed()) ids.push_back(v.id);
  EXPECT_EQ(ids, std::vector<std::string>{"22.2.0"});

  // mise's own list wins: a linked version counts, is sized where its link leads and is marked.
  write_sized(home / "mine/bin/node", 7);
  fs::create_symlink(home / "mine", node / "19.0.0");
  // The shared record is const, so the list goes into a copy and the first one stays without it.
  auto listed = std::make_shared<MiseInstall>(*install);
  listed->listed = MiseInstalledLists{{"node", {{"22.2.0", node / "22.2.0"}, {"19.0.0", node / "19.0.0", true}}}};
  std::vector<std::string> rows;
  for (const auto& v : Mise(listed, "node").installed())
    rows.push_back(v.id + " " + std::to_string(v.bytes) + (v.linked ? " linked" : ""));
  EXPECT_EQ(rows, (std::vector<std::string>{"22.2.0 3", "19.0.0 7 linked"}));
}

TEST(Mise, TheDefaultFromTheGlobalConfiguration) {
  TempHome home;
  // The bin folder is what makes each of these count as installed, as mise's own list is not
  // given.
  for (const auto v : {"20.11.1", "20.9.0", "18.19.0"}) fs::create_directories(home / "data/installs/node" / v / "bin");
  const Mise mise(install_at("/usr/bin/mise", home / "data", home / "config.toml"), "node");
  const auto installed = mise.installed();
  struct Case {
    const char* config;
    std::optional<std::string> id;
  };
  // A partial version picks the newest installed match: "20" gives 20.11.1 and not 20.9.0. An
  // array counts by its first element, and of two node lines the first wins. Only keys inside
  // [tools] count, so one after [env] or before any header is passed over. A version that is not
  // installed, "lts" and a key in single quotes give no default. A byte that is not valid UTF-8
  // voids the whole file, even after a good line.
  const Case cases[] = {
      {"[tools]\nnode = \"20\"\n", "20.11.1"},
      {"[tools]\nnode = \"18.19.0\"\n", "18.19.0"},
      {"[tools]\n\"node\" = \"latest\"\n", "20.11.1"},
      {"[tools]\nnode = { version = \"20.9\" }\n", "20.9.0"},
      {"[tools]\nnode = [\"18\", \"20\"]\n", "18.19.0"},
      {"[tools]\nnode = \"22\"\n", std::nullopt},
      {"[tools]\nnode = \"lts\"\n", std::nullopt},
      {"[tools]\n'node' = \"20\"\n", std::nullopt},
      {"[tools]\n[env]\nnode = \"20\"\n", std::nullopt},
      {"  [tools]  \r\nnode = \"20\"\r\n", "20.11.1"},
      // beyond the table
      {"[tools]\npython = \"3.12\"\nnode = \"18\"\nnode = \"20\"\n", "18.19.0"},
      {"node = \"20\"\n", std::nullopt},
      {"[tools]\nnodejs = \"20\"\nnode\n", std::nullopt},
      {"[tools]\nnode = \"\"\n", std::nullopt},
      {"[tools]\nnode = \"20\"\n\xff\n", std::nullopt},
  };
  for (const auto& c : cases) {
    // The same Mise object is asked after each rewrite, so it has to read the file anew at every
    // call.
    write_text(home / "config.toml", c.config);
    EXPECT_EQ(mise.default_version(installed), c.id) << c.config;
  }
  fs::remove(home / "config.toml");
  EXPECT_EQ(mise.default_version(installed), std::nullopt);
  // "latest" means the newest installed version, so with none installed there is nothing to pick.
  EXPECT_EQ(resolve_mise_version("latest", {}), std::nullopt);
}

TEST(Mise, LsRemoteThroughAFakeMise) {
  TempHome home;
  const fs::path program = home / "mise";
  // One object serves all cases: it holds only the program's path, and each case puts a new script
  // there before asking.
  const Mise mise(install_at(program, home / "data", home / "config.toml"), "node");
  struct Case {
    const char* name;
    Transcript transcript;
    Result<std::vector<std::string>> rows;
  };
  // The program prints the oldest first and the listing turns that round. The latest tag goes to
  // the newest stable version, so 1.1.0 has it although 2.0.0-beta stands above, and with only
  // pre-releases nobody gets it. Blanks around a line are cut, and a line that cannot be a
  // version, such as a warning or a path, is dropped. RC1 in capitals is still a pre-release.
  const Case cases[] = {
      // clang-format off
      {"pre-releases, blanks and the newest stable one",
       {"1.0.0\n1.1.0-rc.1\n\n1.1.0\n2.0.0-beta\n"},
       std::vector<std::string>{"2.0.0-beta [pre-release]", "1.1.0 [latest]", "1.1.0-rc.1 [pre-release]", "1.0.0"}},
      {"only pre-releases", {"3.0.0-alpha\n3.0.0-RC1\n"},
       std::vector<std::string>{"3.0.0-RC1 [pre-release]", "3.0.0-alpha [pre-release]"}},
      {"the whole line counts and texts that are no version go",
       {"  21.0.0-ea+35  \ntemurin-dev-1\nmise WARN a message\n../1\n$(x)\n22.1.0\r\n"},
       std::vector<std::string>{"22.1.0 [latest]", "temurin-dev-1 [pre-release]", "21.0.0-ea+35 [pre-release]"}},
      {"a failure is passed on", {"", "mise ERROR no such plugin\n", 1},
       cv::unexpected(RuntimesError::Failed{"mise ERROR no such plugin"})},
  };
  for (const auto& c : cases) {
    // The last argument names the variables the script writes to its log beside its arguments.
    write_fake_manager(program, c.transcript, {"MISE_YES"});
    JobControl control;
    // rows leaves an error as it is, so the failing case compares in the same way as the listings.
    EXPECT_EQ(rows(mise.available(CommandRunner(control))), c.rows) << c.name;
  }
  // The end of the log is enough to show both things: the language went along as an argument, and
  // the installation's variables reached the program.
  EXPECT_EQ(last_two(log_lines(program)), (std::vector<std::string>{"argv [ls-remote] [node]", "MISE_YES=1"}));
}

TEST(Mise, CommandsPinsAndPaths) {
  // The real path and the display path differ on purpose: commands must use the first, and the
  // line for the shell start-up file the second.
  const auto install = std::make_shared<const MiseInstall>(MiseInstall{
      "/h/.local/bin/mise", "$HOME/.local/bin/mise", "/h/.local/share/mise", "/h/.config/mise/config.toml", "zsh",
      {{"XDG_DATA_HOME", "/h/.local/share"}, {"MISE_YES", "1"}}, "2024.5.3"});
  const Mise python(install, "python");
  struct Case {
    const char* name;
    ToolCommand command;
    std::vector<std::string> args;
    // clang-format on
  };
  // Setting the default and pinning a project both go through mise use. The pin names the file by
  // its full path, so it does not depend on the folder the command runs in.
  const Case cases[] = {
      {"install", python.command(JobAction::Install, "3.12.1"), {"install", "python@3.12.1"}},
      {"uninstall", python.command(JobAction::Uninstall, "3.12.1"), {"uninstall", "python@3.12.1"}},
      {"set_default", python.command(JobAction::SetDefault, "3.12.1"), {"use", "--global", "python@3.12.1"}},
      {"the pin",
       *python.project_command("/work/p", "3.12.1"),
       {"use", "--path", "/work/p/mise.toml", "python@3.12.1"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.command.program, "/h/.local/bin/mise") << c.name;
    EXPECT_EQ(c.command.args, c.args) << c.name;
    // Each command carries the installation's variables. Without them mise could work in other
    // folders than the ones the back end reads.
    EXPECT_EQ(c.command.env, install->env) << c.name;
  }
  EXPECT_EQ(python.project_file(), "mise.toml");
  EXPECT_EQ(python.project_content("3.12.1"), "[tools]\npython = \"3.12.1\"\n");
  EXPECT_FALSE(python.free_input());
  JobControl control;
  // The optional operations stay empty for mise: there is no update check and no upgrade command.
  EXPECT_FALSE(python.check_updates(CommandRunner(control)).has_value());
  EXPECT_EQ(python.upgrade_command("3.12.1"), std::nullopt);
  EXPECT_EQ(python.rc_lines(), std::vector<std::string>{"eval \"$(\"$HOME/.local/bin/mise\" activate zsh)\""});
  // The shims come first, then the folder of the program itself.
  EXPECT_EQ(python.path_dirs(), (std::vector<fs::path>{"/h/.local/share/mise/shims", "/h/.local/bin"}));

  struct PathCase {
    const char* path;
    bool owned, on_path;
  };
  // Owned are the shims and installs folders and whatever lies below them, compared by whole path
  // parts, so installs2 is not taken for installs. A slash at the end changes nothing, but a
  // capital letter does. Being on PATH is stricter for shims: only the folder itself counts, so
  // shims/python is owned and yet not on PATH.
  const PathCase paths[] = {
      {"/h/.local/share/mise/shims", true, true},
      {"/h/.local/share/mise/shims/", true, true},
      {"/h/.local/share/mise/Shims", false, false},
      {"/h/.local/share/mise/shims/python", true, false},
      {"/h/.local/share/mise/installs/python/3.12.1/bin", true, true},
      {"/h/.local/share/mise/installs", true, true},
      {"/h/.local/share/mise/installs2/python", false, false},
      {"/h/.local/share/mise", false, false},
      {"/h/.local/bin", false, false},
  };
  for (const auto& c : paths) {
    EXPECT_EQ(python.owns(c.path), c.owned) << c.path;
    ProbeEnv probe;
    // The system's folder stands first, so on_path has to look past an entry that is not mise's.
    probe.path = {"/usr/bin", c.path};
    EXPECT_EQ(python.on_path(probe), c.on_path) << c.path;
  }

  struct RcCase {
    const char* program;
    const char* display;
    const char* shell;
    std::vector<std::string> lines;
  };
  // A shell other than bash or zsh, here fish, gets the bash line. A path with a backslash or $(
  // would change its meaning between double quotes, so it gives no line at all.
  const RcCase rcs[] = {
      {"/opt/mise", "/opt/mise", "bash", {"eval \"$(\"/opt/mise\" activate bash)\""}},
      {"/opt/mise", "/opt/mise", "fish", {"eval \"$(\"/opt/mise\" activate bash)\""}},
      {"/opt/mi\\se", "/opt/mi\\se", "zsh", {}},
      {"/opt/$(x)/mise", "/opt/$(x)/mise", "zsh", {}},
  };
  for (const auto& c : rcs) {
    const Mise m(std::make_shared<const MiseInstall>(MiseInstall{c.program, c.display, "/d", "/c", c.shell, {}, {}}),
                 "go");
    EXPECT_EQ(m.rc_lines(), c.lines) << c.program << " " << c.shell;
  }
  // A program given by its bare name has no folder to add, which leaves the shims alone.
  const Mise bare(std::make_shared<const MiseInstall>(MiseInstall{"mise", "mise", "/d", "/c", "", {}, {}}), "go");
  EXPECT_EQ(bare.path_dirs(), std::vector<fs::path>{"/d/shims"});

  // Installing mise is not something mise can do. The command built for it only fails with a fixed
  // message when it is run, so a caller gets an error and no program is started.
  EXPECT_EQ(run_tool(control, python.command(JobAction::InstallManager, ""), {}),
            cv::unexpected(RuntimesError(RuntimesError::Failed{"handled by System::command"})));
}

}  // namespace
}  // namespace cv::runtimes
