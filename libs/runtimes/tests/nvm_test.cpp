/*
 * Exercises the nvm manager on throwaway home folders: finding it, telling which paths belong to
 * it, listing installed versions, resolving aliases, parsing the ls-remote output and building
 * commands. The tests for files lay out a folder tree first, build an Nvm on it and compare whole
 * lists, so the order of entries is checked as well. The tests that run commands go through real
 * bash with a fake nvm.sh, which gives set answers and logs how it was called.
 */
#include "nvm.hpp"

#include <gtest/gtest.h>

#include "fake_home.hpp"

namespace cv::runtimes {
namespace {

namespace fs = std::filesystem;

using testing::log_lines;
using testing::TempHome;
using testing::Transcript;
using testing::write_fake_nvm;
using testing::write_sized;
using testing::write_text;

// "id version [tag]" per record, for tables.
std::vector<std::string> versioned_rows(const std::vector<records::AvailableVersion>& list) {
  std::vector<std::string> out;
  // Without a tag the row ends after the version, so an expected row such as "v0.1.14 0.1.14" also
  // checks that no tag was set.
  for (const auto& v : list) out.push_back(v.id + " " + v.version + (v.tag ? " [" + *v.tag + "]" : ""));
  return out;
}

// Creates just the one file that makes a version count as installed. The folder gets the name
// unchanged, so the leading v has to be given, and the default of 10 bytes enters into the size
// checked in the test of installed versions.
void install_node(const fs::path& nvm_dir, const std::string& name, std::size_t bytes = 10) {
  write_sized(nvm_dir / "versions/node" / name / "bin/node", bytes);
}

TEST(Nvm, DetectionNeedsTheScriptInNvmDirOrTheHomesNvmFolder) {
  struct Case {
    const char* name;
    // A value beginning with '@' lies below the temporary home, whose path is not known until the
    // case runs.
    std::map<std::string, std::string> vars;
    const char* script;  // written below the home folder; empty: none
    bool script_is_folder;
    const char* found;  // nvm_dir below the home folder; empty: none
  };
  const Case cases[] = {
      {"the home's .nvm", {}, ".nvm/nvm.sh", false, ".nvm"},
      {"an empty NVM_DIR counts as unset", {{"NVM_DIR", ""}}, ".nvm/nvm.sh", false, ".nvm"},
      {"NVM_DIR", {{"NVM_DIR", "@/tools/nvm"}}, "tools/nvm/nvm.sh", false, "tools/nvm"},
      {"NVM_DIR without the script, though .nvm has one", {{"NVM_DIR", "@/tools/nvm"}}, ".nvm/nvm.sh", false, ""},
      {"a folder named nvm.sh does not count", {}, ".nvm/nvm.sh", true, ""},
      {"no script", {}, "", false, ""},
  };
  for (const auto& c : cases) {
    TempHome home;
    // The table is const, so '@' is replaced in a copy: "@/tools/nvm" becomes the home's path
    // followed by "/tools/nvm". An empty value does not begin with '@' and stays empty.
    auto vars = c.vars;
    for (auto& [name, value] : vars)
      if (value.starts_with('@')) value = home.path.string() + value.substr(1);
    if (*c.script != '\0') {
      if (c.script_is_folder) fs::create_directories(home / c.script);
      else write_text(home / c.script, "");
    }
    const auto nvm = detect_nvm(home.probe(vars));
    // A null result is expected even where .nvm holds a script but NVM_DIR names another folder: a
    // variable that is set is not followed by a second search in the home.
    if (*c.found == '\0') {
      EXPECT_EQ(nvm, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(nvm, nullptr) << c.name;
    EXPECT_EQ(nvm->nvm_dir(), home / c.found) << c.name;
    // The lines are expected with $HOME unexpanded, not with the path of the temporary home; for
    // "tools/nvm" the first one sets NVM_DIR to "$HOME/tools/nvm".
    EXPECT_EQ(nvm->rc_lines(), (std::vector<std::string>{"export NVM_DIR=\"$HOME/" + std::string(c.found) + "\"",
                                                         "[ -s \"$NVM_DIR/nvm.sh\" ] && . \"$NVM_DIR/nvm.sh\""}))
        << c.name;
  }
  TempHome home;
  write_text(home / "real/nvm.sh", "");
  fs::create_symlink(home / "real", home / ".nvm");
  EXPECT_NE(detect_nvm(home.probe()), nullptr) << "a link to the folder is followed";
}

TEST(Nvm, TheOperationsThatNeedNoFiles) {
  // The first argument is the real folder, the second the same folder as it is to appear in shell
  // start-up lines.
  const Nvm nvm("/home/a/.nvm", "$HOME/.nvm");
  EXPECT_EQ(nvm.name(), "nvm");
  EXPECT_EQ(nvm.lang(), "node");
  EXPECT_EQ(nvm.project_file(), ".nvmrc");
  EXPECT_EQ(nvm.project_content("v20.11.1"), "v20.11.1\n");
  // Choosing a version for a project gives the text of .nvmrc, checked above with its closing
  // newline, and no command to run.
  EXPECT_EQ(nvm.project_command("/p", "v20.11.1"), std::nullopt);
  EXPECT_EQ(nvm.path_dirs(), std::vector<fs::path>{});
  EXPECT_FALSE(nvm.free_input());
  EXPECT_EQ(nvm.upgrade_command("v20.11.1"), std::nullopt);
  JobControl control;
  EXPECT_FALSE(nvm.check_updates(CommandRunner(control)).has_value());

  struct Case {
    const char* path;
    bool owned;
  };
  // Ownership begins at versions/node, not at the nvm folder, and goes by whole path components:
  // node2 shares only the beginning of the text, and .nvm/bin lies outside. The folder itself
  // counts, with or without a closing slash, and letter case must match.
  const Case cases[] = {
      {"/home/a/.nvm/versions/node/v20.11.1/bin/node", true},
      {"/home/a/.nvm/versions/node", true},
      {"/home/a/.nvm/versions/node/", true},
      {"/home/a/.nvm/versions/node2/bin", false},
      {"/home/a/.nvm/bin", false},
      {"/home/a/.NVM/versions/node/v20.11.1/bin", false},
      {"/usr/bin/node", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nvm.owns(c.path), c.owned) << c.path;
    ProbeEnv probe;
    // /usr/bin comes first and is not owned, so on_path has to look beyond the first entry to find
    // the owned ones.
    probe.path = {"/usr/bin", c.path};
    EXPECT_EQ(nvm.on_path(probe), c.owned) << c.path;
  }
  // Inside the double quotes of the export line a further $ would be expanded and a quote would
  // end the text, so for such folders no lines are offered at all.
  EXPECT_EQ(Nvm("/home/$x/.nvm", "$HOME/$x/.nvm").rc_lines(), std::vector<std::string>{});
  EXPECT_EQ(Nvm("/home/a\"b/.nvm", "/home/a\"b/.nvm").rc_lines(), std::vector<std::string>{});
}

TEST(Nvm, OwnVersionFromPackageJson) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
    std::optional<std::string> version;
  };
  // Only a string member of a top-level object counts as the version. An array holding the same
  // text, a number or broken JSON gives no version and no failure.
  const Case cases[] = {
      {"its version", R"({"name":"nvm","version":"0.39.7"})", "0.39.7"},
      {"no file", nullptr, std::nullopt},
      {"not JSON", "{version: 0.39.7", std::nullopt},
      {"not an object", R"(["0.39.7"])", std::nullopt},
      {"a number", R"({"version":0.39})", std::nullopt},
      {"no member", R"({"name":"nvm"})", std::nullopt},
  };
  for (const auto& c : cases) {
    TempHome home;
    if (c.text != nullptr) write_text(home / "package.json", c.text);
    EXPECT_EQ(Nvm(home.path, "").version(), c.version) << c.name;
  }
}

TEST(Nvm, InstalledVersionsAreTheFoldersWithANodeProgramNewestFirst) {
  TempHome home;
  // v20.9.0 has to come after v20.11.1 in the result, which a plain text comparison would turn
  // round, as '9' is greater than '1'.
  for (const auto name : {"v20.11.1", "v18.20.4", "v20.9.0", "v22.1.0"}) install_node(home.path, name);
  // The size covers the whole version folder: 10 bytes of bin/node and these 1000 make the 1010
  // expected below.
  write_sized(home / "versions/node/v20.11.1/lib/blob", 1000);
  fs::remove(home / "versions/node/v18.20.4/bin/node");             // no node: not installed
  write_text(home / "versions/node/v21.0.0", "");                   // a file
  fs::create_directories(home / "versions/node/v19.0.0/bin/node");  // a folder named node counts
  fs::create_directories(home / "versions/node/v17.0.0");
  fs::create_symlink(home / "versions/node/v22.1.0", home / "versions/node/v23.0.0");  // followed
  write_sized(home / "versions/node/\xff\xfe/bin/node", 1);                            // not UTF-8

  const Nvm nvm(home.path, "");
  const auto installed = nvm.installed();
  std::vector<std::string> ids;
  for (const auto& v : installed) ids.push_back(v.id + " " + v.version);
  EXPECT_EQ(ids, (std::vector<std::string>{"v23.0.0 23.0.0", "v22.1.0 22.1.0", "v20.11.1 20.11.1", "v20.9.0 20.9.0",
                                           "v19.0.0 19.0.0"}));
  // The checks below read index 2, so the test has to stop here if the list has another length.
  ASSERT_EQ(installed.size(), 5u);
  EXPECT_EQ(installed[2].path, (home / "versions/node/v20.11.1/bin/node").string());
  EXPECT_EQ(installed[2].bytes, 1010u);
  EXPECT_FALSE(installed[2].is_default);
  // An nvm folder that does not exist gives an empty list.
  EXPECT_EQ(Nvm(home / "nowhere", "").installed().size(), 0u);
}

TEST(Nvm, AliasesResolveToAnInstalledVersion) {
  TempHome home;
  for (const auto name : {"v20.11.1", "v20.9.0", "v18.20.4", "v20.11.0"}) install_node(home.path, name);
  const fs::path alias = home / "alias";
  write_text(alias / "lts/iron", "v20.11.0\n");
  // The asterisk is part of the file's name, not a pattern. This alias leads to lts/iron and from
  // there to v20.11.0.
  write_text(alias / "lts/*", "lts/iron");
  write_text(alias / "lts/missing", "v16.0.0");
  // A text that names itself has to end without a version and not in an endless search.
  write_text(alias / "loop", "loop");
  // Blanks around the text are dropped, then 18 picks v18.20.4.
  write_text(alias / "mine", "  18 \n");
  // a chain of five texts resolves; six do not
  write_text(alias / "one", "two");
  write_text(alias / "two", "three");
  write_text(alias / "three", "four");
  write_text(alias / "four", "20.9");
  // With "one" as the default, the texts read are one, two, three, four and 20.9, which makes
  // five. Starting at "zero" adds a sixth, so v20.9.0 is no longer reached.
  write_text(alias / "zero", "one");
  // These two files lie beside the alias folder and name an installed version, so an alias that
  // climbed out of the folder would resolve and fail the test.
  write_text(home / "outside", "v20.11.1");
  write_text(home / "x", "v20.11.1");
  fs::create_directories(alias / "folder");

  struct Case {
    const char* default_text;
    std::optional<std::string> id;
  };
  // A partial number gives the newest installed version whose components match: 20 fits three
  // versions and 20.11 two, and both give v20.11.1. The words node and stable stand for the newest
  // one installed.
  const Case cases[] = {
      {"20", "v20.11.1"},
      {"20.11", "v20.11.1"},
      {"v20.11.0", "v20.11.0"},
      {"20.1", std::nullopt},  // not 20.11.0
      {"18.20.4\n", "v18.20.4"},
      {"22", std::nullopt},
      {"node", "v20.11.1"},
      {"stable", "v20.11.1"},
      {"lts/iron", "v20.11.0"},
      {"lts/*", "v20.11.0"},
      {"lts/missing", std::nullopt},
      {"lts/hydrogen", std::nullopt},
      {"mine", "v18.20.4"},
      {"system", std::nullopt},
      {"loop", std::nullopt},
      {"one", "v20.9.0"},
      {"zero", std::nullopt},
      {"folder", std::nullopt},
      {"../outside", std::nullopt},
      {"lts/../../x", std::nullopt},
      {"../x", std::nullopt},
      {"", std::nullopt},
      {" \n", std::nullopt},
  };
  const Nvm nvm(home.path, "");
  const auto installed = nvm.installed();
  for (const auto& c : cases) {
    // The same Nvm sees a new text in each round, so default_version has to read the file at every
    // call.
    write_text(alias / "default", c.default_text);
    EXPECT_EQ(nvm.default_version(installed), c.id) << "default: " << c.default_text;
  }
  const std::string absolute = (home / "outside").string();
  // Joining a folder with an absolute path yields the absolute path alone, so such an alias needs
  // refusing just as one with ".." does.
  EXPECT_EQ(resolve_nvm_alias(home.path, absolute, installed), std::nullopt);
  EXPECT_EQ(resolve_nvm_alias(home.path, "node", {}), std::nullopt);
  fs::remove(alias / "default");
  EXPECT_EQ(nvm.default_version(installed), std::nullopt);
}

TEST(Nvm, LsRemoteLinesBecomeVersionsNewestFirst) {
  struct Case {
    const char* name;
    std::string output;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"LTS remarks, the marker and a newest release without one",
       "        v20.11.0   (LTS: Iron)\n->     v20.11.1   (Latest LTS: Iron)\n        v21.6.1\n",
       {"v21.6.1 21.6.1 [latest]", "v20.11.1 20.11.1 [LTS: Iron]", "v20.11.0 20.11.0 [LTS: Iron]"}},
      {"the newest is an LTS release: no latest",
       "v18.19.0   (LTS: Hydrogen)\r\n  v20.11.1   (Latest LTS: Iron)\r\n",
       {"v20.11.1 20.11.1 [LTS: Iron]", "v18.19.0 18.19.0 [LTS: Hydrogen]"}},
      {"lines that are no release",
       "N/A\niojs-v3.3.1\n  v1.2.3.4\n v4.5\nnode v9.0.0\n\n   \n->\n  v0.1.14 (other remark)\n  v0.1.100\n",
       {"v0.1.100 0.1.100 [latest]", "v0.1.14 0.1.14"}},
      {"a remark beginning with something else",
       "v20.0.0 (Security: LTS)\nv19.0.0 (LTS)\n",
       {"v19.0.0 19.0.0 [LTS]", "v20.0.0 20.0.0"}},
      {"several markers and closing parentheses",
       "->->  v16.20.2   (LTS: Gallium))\n",
       {"v16.20.2 16.20.2 [LTS: Gallium]"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(versioned_rows(parse_nvm_ls_remote(c.output)), c.rows) << c.name;
}

TEST(Nvm, CommandsReachNvmThroughRealBashWithTheVersionUnexpanded) {
  TempHome home;
  // The fake prints "installed" and logs the two named variables too, which shows the environment
  // the command really had.
  write_fake_nvm(home.path, {"installed\n"}, {"NVM_DIR", "TERM"});
  const Nvm nvm(home.path, "");
  struct Case {
    JobAction action;
    std::string version;
    std::string logged;
  };
  // The log puts each argument in brackets, so a version split at its blanks or changed by the
  // shell would show up as different text.
  const Case cases[] = {
      {JobAction::Install, "20.11.1", "nvm [install] [20.11.1]"},
      {JobAction::Uninstall, "v18.0.0", "nvm [uninstall] [v18.0.0]"},
      {JobAction::SetDefault, "lts/iron", "nvm [alias] [default] [lts/iron]"},
      {JobAction::Install, "a version with  spaces", "nvm [install] [a version with  spaces]"},
      {JobAction::Install, "$(touch pwned)", "nvm [install] [$(touch pwned)]"},
      {JobAction::Install, "`touch pwned`;*", "nvm [install] [`touch pwned`;*]"},
      {JobAction::Install, "\"'$HOME", "nvm [install] [\"'$HOME]"},
  };
  for (const auto& c : cases) {
    // Each case starts without a log, so the lines compared below come from its own run.
    fs::remove(testing::log_of(home / "nvm.sh"));
    const ToolCommand command = nvm.command(c.action, c.version);
    EXPECT_EQ(command.program, "/bin/bash");
    JobControl control;
    EXPECT_EQ(run_tool(control, command, {}), std::string("installed\n")) << c.version;
    EXPECT_EQ(log_lines(home / "nvm.sh"), (std::vector<std::string>{c.logged, "NVM_DIR=" + home.path.string(),
                                                                    "TERM=dumb", "loaded with [--no-use]"}))
        << c.version;
  }
  // A version that was expanded would have run touch. The file is looked for in the home and in
  // the test's working folder.
  EXPECT_FALSE(fs::exists(home / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));

  const ToolCommand install = nvm.command(JobAction::Install, "20");
  // With bash -c the word after the script becomes $0 and the next one $1. The version thus
  // travels as an argument and never becomes part of the script's text, which keeps quotes and
  // substitutions in it unexpanded.
  EXPECT_EQ(install.args, (std::vector<std::string>{"-c", ". \"$NVM_DIR/nvm.sh\" --no-use && nvm install \"$1\"",
                                                    "corvantis", "20"}));
  // The folder is passed through the environment, so its path needs no quoting inside the script
  // either.
  EXPECT_EQ(install.env, (std::vector<std::pair<std::string, std::string>>{{"NVM_DIR", home.path.string()}}));

  JobControl control;
  // command() returns a ToolCommand even for an action it does not carry out; the refusal appears
  // as the failure of run_tool.
  EXPECT_EQ(run_tool(control, nvm.command(JobAction::InstallManager, "x"), {}),
            cv::unexpected(RuntimesError(RuntimesError::Failed{"handled by System::command"})));
}

TEST(Nvm, AvailableRunsLsRemoteAndPassesFailuresOn) {
  TempHome home;
  write_fake_nvm(home.path, {"  v20.11.0   (LTS: Iron)\n  v21.6.1\n"});
  const Nvm nvm(home.path, "");
  JobControl control;
  const auto listed = nvm.available(CommandRunner(control));
  ASSERT_TRUE(listed) << listed.error().debug();
  EXPECT_EQ(versioned_rows(*listed),
            (std::vector<std::string>{"v21.6.1 21.6.1 [latest]", "v20.11.0 20.11.0 [LTS: Iron]"}));
  EXPECT_EQ(log_lines(home / "nvm.sh"), (std::vector<std::string>{"nvm [ls-remote]", "loaded with [--no-use]"}));

  // The fake now prints nothing, writes this error text and exits with 3. The text becomes the
  // message of the failure, without its newline.
  write_fake_nvm(home.path, {"", "nvm: cannot reach the mirror\n", 3});
  EXPECT_EQ(nvm.available(CommandRunner(control)),
            cv::unexpected(RuntimesError(RuntimesError::Failed{"nvm: cannot reach the mirror"})));

  fs::remove(home / "nvm.sh");  // bash's own failure to load it
  const auto unloaded = nvm.available(CommandRunner(control));
  ASSERT_FALSE(unloaded);
  // Only the kind of error is compared, because the wording is bash's.
  EXPECT_TRUE(unloaded.error().is<RuntimesError::Failed>());
}

}  // namespace
}  // namespace cv::runtimes
