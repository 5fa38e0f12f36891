// The versions tab's shell and project commands on the started program: the
// user PATH repair in the environment file, the prompt hook, the folder
// picker and the project pins, all in a home folder of the test's own.
#include <gtest/gtest.h>

#include "cv/file_io.hpp"
#include "cv/json/codec.hpp"
#include "cv/runtimes/runner.hpp"
#include "cv/testing/log_capture.hpp"
#include "runtimes_fixture.hpp"

namespace cv::app {
namespace {

namespace fs = std::filesystem;

// Gives the text as JSON with its quotes, ready to be pasted into requests and expected answers.
std::string q(std::string_view text) { return json::to_json(std::string(text)); }

// Node gets folders for the PATH repair here, and every path lies under the test's home folder.
// Detection copies the language list each time it runs, so a test that changes the list or the
// shell name after a detection has to rescan.
class RuntimesShellCommands : public test::RuntimesFixture {
 protected:
  // The third folder is the first one with a slash at its end. Repaired files and answers must
  // list it once.
  RuntimesShellCommands() { languages[0].path_dirs = {home() / ".a/bin", home() / ".b/bin", home() / ".a/bin/"}; }
  std::string a() const { return (home() / ".a/bin").string(); }
  std::string b() const { return (home() / ".b/bin").string(); }
  // The systemd user session reads this folder at login, so a change here reaches programs only
  // after the next login. Open shells depend on the start-up file instead.
  std::string env_file() const { return (home() / ".config/environment.d/60-corvantis-path.conf").string(); }
  std::string read(const fs::path& p) const { return read_whole_file(p).value_or("<missing>"); }
  // These commands log under a target of their own, apart from the job lines.
  std::vector<std::string> command_logs(const cv::testing::LogCapture& logs) {
    std::vector<std::string> out;
    for (const auto& l : logs.lines)
      if (l.find("corvantis_lib::commands::runtimes ") != std::string::npos) out.push_back(l);
    return out;
  }
};

TEST_F(RuntimesShellCommands, TheFixShowsWhatApplyAddsAndAfterwardsWhatIsRecorded) {
  cv::testing::LogCapture logs;
  // "lines" is what a repair would record, "current" what is recorded now and "own" the part that
  // belongs to this language. Nothing has been applied yet, so the last two are empty.
  EXPECT_EQ(call("runtimes_shell_fix", R"({"lang":"node"})"), R"(ok {"kind":"path","file":)" + q(env_file()) +
                                                                  R"(,"lines":[)" + q(a()) + "," + q(b()) +
                                                                  R"(],"current":[],"own":[]})");
  // Taken after the first command, which has already caused one detection.
  const int before = detections;
  const std::string rc = (home() / ".bashrc").string();
  // The answer names the shell's start-up file, although the environment file is written too. The
  // number in the backup's name is the fixture's clock in seconds.
  EXPECT_EQ(call("runtimes_shell_apply", R"({"lang":"node"})"),
            R"(ok {"file":)" + q(rc) + R"(,"backup":)" +
                q((home() / ".config/corvantis/path/path-before-1700000000.txt").string()) +
                R"(,"nextLogin":false,"stillRuns":null})");
  EXPECT_EQ(detections, before + 1) << "the machine is detected again";
  // The comparison begins at "PATH=" and passes over whatever stands before it. The closing
  // ${PATH:+:$PATH} adds a colon and the old value only if there is one, so an empty PATH does not
  // end in a stray colon, which would mean the current folder.
  EXPECT_EQ(read(env_file()).substr(read(env_file()).find("PATH=")), "PATH=" + a() + ":" + b() + "${PATH:+:$PATH}\n");
  EXPECT_EQ(call("runtimes_shell_fix", R"({"lang":"node"})"),
            R"(ok {"kind":"path","file":)" + q(env_file()) + R"(,"lines":[)" + q(a()) + "," + q(b()) +
                R"(],"current":[)" + q(a()) + "," + q(b()) + R"(],"own":[)" + q(a()) + "," + q(b()) + "]}");
  // A repeated apply writes no backup, yet it detects again and logs again.
  EXPECT_EQ(call("runtimes_shell_apply", R"({"lang":"node"})"),
            R"(ok {"file":)" + q(rc) + R"(,"backup":null,"nextLogin":false,"stillRuns":null})")
      << "nothing missing";
  EXPECT_EQ(detections, before + 2);
  // The log shows the folders as the manager gave them, with the doubled one still in.
  const std::string dirs = json::to_json(std::vector<std::string>{a(), b(), a() + "/"});
  EXPECT_EQ(command_logs(logs),
            (std::vector<std::string>{
                "INFO corvantis_lib::commands::runtimes added folders to the user PATH lang=node dirs=" + dirs,
                "INFO corvantis_lib::commands::runtimes added folders to the user PATH lang=node dirs=" + dirs,
            }));

  EXPECT_EQ(call("runtimes_shell_undo", R"({"lang":"node"})"), "ok true");
  EXPECT_FALSE(fs::exists(env_file())) << "the last folders gone, the file goes";
  // Apply created this file, and undo empties it but does not delete it; a deleted one would read
  // "<missing>".
  EXPECT_EQ(read(rc), "") << "and the block with them";
  EXPECT_EQ(call("runtimes_shell_undo", R"({"lang":"node"})"), "ok false") << "without added.txt";
  // Two applies and two undos make four detections after the first.
  EXPECT_EQ(detections, before + 4) << "undo detects again, also with nothing to undo";
}

// What a new terminal runs after the fix, measured with the user's own shells.
TEST_F(RuntimesShellCommands, TheFixReachesTheNextTerminalOfBashAndZsh) {
  // The second start-up file has the folders on PATH already, behind a stale copy of the runtime.
  for (const std::string& rc_text :
       {std::string("export PATH=\"/from-rc:$PATH\"\n"), "export PATH=\"/from-rc:" + b() + ":" + a() + ":$PATH\"\n"})
    for (const std::string name : {"bash", "zsh"}) {
      // The new name takes effect through the rescan that follows, since the shell is part of the
      // detected machine.
      shell_name = name;
      (void)runtimes::rescan_runtimes(*state_of<RuntimesModuleState>().library);
      const std::string rc = (home() / (name == "zsh" ? ".zshrc" : ".bashrc")).string();
      // In both texts /from-rc comes first. The second also lists b and a behind it, so merely
      // checking that the folders are on PATH would leave the wrong program in front.
      std::ofstream(rc) << rc_text;
      ASSERT_EQ(call("runtimes_shell_apply", R"({"lang":"node"})").substr(0, 3), "ok ") << name;
      runtimes::JobControl control;
      // An interactive shell that hangs ends after 10 s and fails the test.
      control.limit = std::chrono::seconds(10);
      // The -i makes the shell read its start-up file. HOME points at the test's folder, and so
      // does ZDOTDIR, because zsh prefers it to HOME and might otherwise read the real user's
      // file.
      const auto path = runtimes::run_tool_stdout(
          control,
          runtimes::with_env(
              runtimes::with_env(runtimes::tool_command("/usr/bin/" + name, {"-i", "-c", "printf '%s' \"$PATH\""}),
                                 "HOME", home().string()),
              "ZDOTDIR", home().string()),
          [](std::string_view) {});
      ASSERT_TRUE(path) << name << ": " << path.error().debug();
      EXPECT_TRUE(path->starts_with(a() + ":" + b() + ":/from-rc:")) << name << ": " << *path;
      // The copy at the very front has no colon before it, so a match here can only be a second
      // one further back.
      EXPECT_EQ(path->find(":" + a() + ":"), std::string::npos) << name << ": each folder once: " << *path;
      EXPECT_EQ(call("runtimes_shell_undo", R"({"lang":"node"})"), "ok true") << name;
      // The next round starts with a repair of its own, so this one must be gone without a trace.
      EXPECT_EQ(read(rc), rc_text) << name;
    }
}

TEST_F(RuntimesShellCommands, UndoTakesBackOneLanguagesFixAndLeavesTheStartUpFileAsItWas) {
  // A second language with one folder, added behind node in detection order, which is also the
  // order of the folders in the answers.
  test::ScriptedLanguage rust{"rustup", "rust"};
  rust.path_dirs = {home() / ".cargo/bin"};
  languages.push_back(rust);
  (void)runtimes::rescan_runtimes(*state_of<RuntimesModuleState>().library);
  const std::string rc = (home() / ".bashrc").string();
  const std::string cargo = (home() / ".cargo/bin").string();
  // No final line break and blank lines inside: undo gives these bytes back.
  const std::string before = "export A=1\n\n\n# last\n\n\nalias x=y";
  std::ofstream(rc) << before;
  ASSERT_EQ(call("runtimes_shell_apply", R"({"lang":"node"})").substr(0, 3), "ok ");
  ASSERT_EQ(call("runtimes_shell_apply", R"({"lang":"rust"})").substr(0, 3), "ok ");
  // "lines" and "current" cover the folders of both languages because they share one record. Only
  // "own" is limited to rust, and it is what undo for rust takes away.
  EXPECT_EQ(call("runtimes_shell_fix", R"({"lang":"rust"})"),
            R"(ok {"kind":"path","file":)" + q(env_file()) + R"(,"lines":[)" + q(a()) + "," + q(b()) + "," + q(cargo) +
                R"(],"current":[)" + q(a()) + "," + q(b()) + "," + q(cargo) + R"(],"own":[)" + q(cargo) + "]}");

  EXPECT_EQ(call("runtimes_shell_undo", R"({"lang":"rust"})"), "ok true");
  EXPECT_EQ(read(env_file()).substr(read(env_file()).find("PATH=")), "PATH=" + a() + ":" + b() + "${PATH:+:$PATH}\n")
      << "the Node.js fix stays";
  // The block in the start-up file is shared too: rust's folder has to leave it while node's
  // stays.
  EXPECT_EQ(read(rc).find(".cargo"), std::string::npos);
  EXPECT_NE(read(rc).find("/.a/bin"), std::string::npos);
  EXPECT_EQ(call("runtimes_shell_undo", R"({"lang":"rust"})"), "ok false") << "nothing of rust is left to take back";
  EXPECT_EQ(call("runtimes_shell_undo", R"({"lang":"node"})"), "ok true");
  // Compared byte by byte, including the missing line break at the end.
  EXPECT_EQ(read(rc), before);
  EXPECT_FALSE(fs::exists(env_file()));
}

TEST_F(RuntimesShellCommands, AFixTheCheckFindsNotTakenSaysWhatANewTerminalStillRuns) {
  languages[0].installed = {test::installed_version("20.1.0")};
  languages[0].default_id = "20.1.0";
  // A node the manager does not own stays first whatever the fix wrote.
  runtimes_detect = [this] {
    ++detections;
    auto system = std::make_shared<runtimes::System>();
    system->probe.home = home();
    system->probe.shell = shell_name;
    // The probe finds this node, and ScriptedManager::owns answers false for every path, so it
    // counts as foreign. The rest repeats the fixture's own detection.
    system->probe.tools["node"] = {"/opt/old-node/bin/node", "v18.0.0"};
    for (const auto& l : languages)
      system->managers.push_back(std::make_unique<test::ScriptedManager>(l, folder.path(), listings));
    return std::shared_ptr<const runtimes::System>(std::move(system));
  };
  (void)runtimes::rescan_runtimes(*state_of<RuntimesModuleState>().library);
  const std::string answer = call("runtimes_shell_apply", R"({"lang":"node"})");
  // Only the end is compared. The apply itself succeeds, and the foreign program is reported as
  // information, not as an error.
  EXPECT_TRUE(answer.ends_with(R"(,"nextLogin":false,"stillRuns":"/opt/old-node/bin/node"})")) << answer;
}

TEST_F(RuntimesShellCommands, AShellItCannotSetUpGetsTheRecordForTheNextLoginOnly) {
  shell_name = "fish";
  (void)runtimes::rescan_runtimes(*state_of<RuntimesModuleState>().library);
  // For fish only the environment file is written, so the answer names that file and sets
  // "nextLogin".
  EXPECT_EQ(call("runtimes_shell_apply", R"({"lang":"node"})"),
            R"(ok {"file":)" + q(env_file()) + R"(,"backup":)" +
                q((home() / ".config/corvantis/path/path-before-1700000000.txt").string()) +
                R"(,"nextLogin":true,"stillRuns":null})");
  EXPECT_FALSE(fs::exists(home() / ".bashrc"));
  const std::string rc = (home() / ".bashrc").string();
  // The status can still be asked for with an unsupported shell. It then names bash's file and
  // puts the shell into "unsupported", while switching the hook on is refused.
  EXPECT_EQ(
      call("runtimes_auto_apply"),
      R"(ok {"on":false,"file":)" + q(rc) +
          R"(,"line":"[ -s \"$HOME/.config/corvantis/shell/hook.sh\" ] && . \"$HOME/.config/corvantis/shell/hook.sh\"",)"
          R"("script":)" +
          q((home() / ".config/corvantis/shell/hook.sh").string()) + R"(,"unsupported":"fish"})");
  EXPECT_EQ(call("runtimes_set_auto_apply", R"({"on":true})"),
            R"(rejected {"code":"unsupported","message":"Corvantis can set up only bash and zsh; your shell is fish",)"
            R"("reason":"shell_unsupported","values":{"shell":"fish"}})");
  // The refusal comes before anything is written: neither the start-up file nor the script exists.
  EXPECT_FALSE(fs::exists(home() / ".bashrc"));
  EXPECT_FALSE(fs::exists(home() / ".config/corvantis/shell/hook.sh"));
}

TEST_F(RuntimesShellCommands, FailuresComeFromTheManagerOrTheStore) {
  fs::create_directories(home() / ".config/environment.d");
  // A record with the user's own content. The repair must leave it alone, because rewriting it
  // would lose what the user put there.
  std::ofstream(env_file()) << "PATH=/mine\n";
  (void)call("runtimes_scan", R"({"force":false})");
  // Counted after a scan, so that the first detection of the machine is not mistaken for one
  // caused by a failure.
  const int before = detections;
  // The delimiter x is needed because the message has a bracket followed by a quote.
  EXPECT_EQ(call("runtimes_shell_apply", R"({"lang":"node"})"),
            R"x(rejected {"code":"internal","message":"cannot read )x" + env_file() +
                R"x(: it holds more than the one PATH line Corvantis writes, so it is left alone (error 22)",)x"
                R"x("reason":"foreign_path_record","values":{"file":)x" +
                q(env_file()) + "}}");
  EXPECT_EQ(read(env_file()), "PATH=/mine\n");
  // Detection gave only a node manager, so ruby fails at the lookup of its manager, before the
  // stored record matters.
  EXPECT_EQ(call("runtimes_shell_fix", R"({"lang":"ruby"})"),
            R"(rejected {"code":"unsupported","message":"no supported version manager for ruby on this computer",)"
            R"("reason":"no_manager","values":{"name":"Ruby"}})");
  EXPECT_EQ(detections, before) << "nothing is detected again after a failure";
}

TEST_F(RuntimesShellCommands, ThePromptHookSwitchesAndReportsItself) {
  cv::testing::LogCapture logs;
  const std::string rc = (home() / ".bashrc").string();
  const std::string script = (home() / ".config/corvantis/shell/hook.sh").string();
  // The test with -s keeps a new terminal free of errors when the script is missing or empty.
  const std::string line =
      R"([ -s "$HOME/.config/corvantis/shell/hook.sh" ] && . "$HOME/.config/corvantis/shell/hook.sh")";
  EXPECT_EQ(call("runtimes_auto_apply"), R"(ok {"on":false,"file":)" + q(rc) + R"(,"line":)" + q(line) +
                                             R"(,"script":)" + q(script) + R"(,"unsupported":null})");
  std::ofstream(rc) << "export A=1\n";
  // The start-up file has content now, so it is copied before the hook line is added.
  EXPECT_EQ(call("runtimes_set_auto_apply", R"({"on":true})"), R"(ok {"file":)" + q(rc) + R"(,"backup":)" +
                                                                   q(rc + ".corvantis-bak-1700000000") +
                                                                   R"(,"nextLogin":false,"stillRuns":null})");
  EXPECT_EQ(call("runtimes_auto_apply"), R"(ok {"on":true,"file":)" + q(rc) + R"(,"line":)" + q(line) +
                                             R"(,"script":)" + q(script) + R"(,"unsupported":null})");
  // Switching off also makes a backup, but the answer does not mention it.
  EXPECT_EQ(call("runtimes_set_auto_apply", R"({"on":false})"),
            R"(ok {"file":)" + q(rc) + R"(,"backup":null,"nextLogin":false,"stillRuns":null})")
      << "even though the start-up file was backed up";
  EXPECT_EQ(read(rc), "export A=1\n");
  // The clock stands still, so the second backup would get the name of the first. The suffix -2
  // keeps both.
  EXPECT_TRUE(fs::exists(rc + ".corvantis-bak-1700000000-2"));
  EXPECT_EQ(command_logs(logs), (std::vector<std::string>{
                                    "INFO corvantis_lib::commands::runtimes prompt hook for open terminals on=true",
                                    "INFO corvantis_lib::commands::runtimes prompt hook for open terminals on=false",
                                }));
}

TEST_F(RuntimesShellCommands, ThePickedFolderOrNullWhenCancelledOrFailing) {
  // The picker records and answers in place of a real dialog. Answers are set before each call.
  auto* picker = shell.recording_folder_picker();
  ASSERT_NE(picker, nullptr);
  picker->answer_with(home() / "proj");
  EXPECT_EQ(call("runtimes_pick_folder"), "ok " + q((home() / "proj").string()));
  picker->answer_with(std::nullopt);
  EXPECT_EQ(call("runtimes_pick_folder"), "ok null") << "cancelled";
  // A failure looks the same to the page as a cancel: null and no rejection.
  picker->fail_with(shell::Error{shell::ErrorKind::platform, "no portal"});
  EXPECT_EQ(call("runtimes_pick_folder"), "ok null") << "failing";
}

TEST_F(RuntimesShellCommands, APinIsWrittenAndReadBackCutAtTwoThousandCharacters) {
  const fs::path proj = home() / "proj";
  fs::create_directories(proj);
  const std::string pin = (proj / ".pin").string();
  // The closing brace is left out on purpose, so that each call can add fields of its own before
  // it.
  const std::string args = R"({"dir":)" + q(proj.string()) + R"(,"lang":"node")";
  EXPECT_EQ(call("runtimes_project_get", args + "}"), R"(ok {"file":)" + q(pin) + R"(,"content":null})")
      << "no pin yet: the path it would have";
  cv::testing::LogCapture logs;
  // The answer is the path of the file written, the same one that the question before it
  // announced.
  EXPECT_EQ(call("runtimes_project_set", args + R"(,"version":"20.1.0"})"), "ok " + q(pin));
  EXPECT_EQ(command_logs(logs), (std::vector<std::string>{"INFO corvantis_lib::commands::runtimes pinned a project "
                                                          "version file=" +
                                                          pin + " version=20.1.0"}));
  EXPECT_EQ(call("runtimes_project_get", args + "}"), R"(ok {"file":)" + q(pin) + R"(,"content":"20.1.0"})");

  std::string long_text;
  // 3000 letters of two bytes make 6000 bytes. The limit counts characters, so 2000 letters or
  // 4000 bytes come back, and no letter is cut in half.
  for (int i = 0; i < 3000; ++i) long_text += "é";
  std::ofstream(pin, std::ios::binary) << long_text;
  EXPECT_EQ(call("runtimes_project_get", args + "}"),
            R"(ok {"file":)" + q(pin) + R"(,"content":)" + q(long_text.substr(0, 4000)) + "}");
  // The byte 0xFF does not occur in UTF-8. Such a pin reads as null, just like a missing one, and
  // the answer is still "ok".
  std::ofstream(pin, std::ios::binary) << "20\xff";
  EXPECT_EQ(call("runtimes_project_get", args + "}"), R"(ok {"file":)" + q(pin) + R"(,"content":null})") << "not UTF-8";
  // A missing folder is refused and not created.
  EXPECT_EQ(
      call("runtimes_project_set", R"({"dir":)" + q((home() / "none").string()) + R"(,"lang":"node","version":"1"})"),
      R"(rejected {"code":"invalid","message":)" + q((home() / "none").string() + " is not a folder") +
          R"(,"reason":"not_a_folder","values":{"folder":)" + q((home() / "none").string()) + "}}");
}

}  // namespace
}  // namespace cv::app
