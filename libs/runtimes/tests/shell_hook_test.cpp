/*
 * Checks the marked block that turns the hook on in a shell's start-up file, the hook script that
 * the block sources, and how that script behaves in real bash and zsh. ShellHook supplies a
 * temporary home and a System that use() replaces when a test needs another shell or config
 * folder. set_auto_apply() ties the parts together: it writes or removes the script, edits the
 * start-up file and may return the path of a backup. Results are compared as exact file contents
 * and folder listings, so stray files show up too. HookInShells writes the script first, then runs
 * small shell programs that load it.
 */
#include "cv/runtimes/shell_hook.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iostream>

#include "cv/file_io.hpp"
#include "cv/runtimes/output_text.hpp"
#include "cv/runtimes/runner.hpp"
#include "fake_home.hpp"

namespace cv::runtimes {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The -s test makes the line do nothing when the script is missing or empty, so a leftover line
// does not break a new terminal. $HOME stays as text for the shell to expand.
constexpr std::string_view kSource =
    R"([ -s "$HOME/.config/corvantis/shell/hook.sh" ] && . "$HOME/.config/corvantis/shell/hook.sh")";

// Spells out the block's bytes independently of the code under test, so a changed marker or note
// makes these tests fail. It builds starting files as well as expected ones.
std::string block(const Lines& lines) {
  std::string out =
      "# >>> corvantis >>>\n# Added by Corvantis (Runtimes) so new terminals run your default versions. "
      "Remove this block to undo.\n";
  for (const auto& l : lines) out += l + "\n";
  return out + "# <<< corvantis <<<\n";
}

class ShellHook : public ::testing::Test {
 protected:
  ShellHook() { use({}); }
  // Swaps in a whole new System rather than changing the old one. Files already in the home stay,
  // so a test can move to another config folder halfway through.
  void use(std::map<std::string, std::string> vars, std::string shell = "bash") {
    auto s = std::make_shared<System>();
    s->probe = home.probe(std::move(vars));
    s->probe.shell = std::move(shell);
    system = std::move(s);
  }
  fs::path rc() const { return rc_file_path(*system); }
  // The placeholder keeps a file that cannot be read apart from one that is empty.
  std::string read(const fs::path& p) const { return read_whole_file(p).value_or("<missing>"); }
  // Sorted because directory iteration has no fixed order. Only the top level is listed, so
  // everything below .config counts as one name.
  Lines names() const {
    Lines out;
    for (const auto& e : fs::directory_iterator(home.path)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::TempHome home;
  std::shared_ptr<System> system;
};

TEST_F(ShellHook, TheStartUpFileFollowsTheShellAndTheHookTheConfigFolder) {
  EXPECT_EQ(rc(), home / ".bashrc");
  EXPECT_EQ(hook_source_line(*system), kSource);
  use({}, "zsh");
  EXPECT_EQ(rc(), home / ".zshrc");
  // fish has no start-up file of its own here and gets bash's.
  use({{"XDG_CONFIG_HOME", "/cfg"}}, "fish");
  EXPECT_EQ(rc(), home / ".bashrc");
  EXPECT_EQ(hook_dir(*system), "/cfg/corvantis/shell");
  EXPECT_EQ(hook_source_line(*system), R"([ -s "/cfg/corvantis/shell/hook.sh" ] && . "/cfg/corvantis/shell/hook.sh")")
      << "a folder outside the home keeps its plain form";
  use({{"XDG_CONFIG_HOME", ""}});
  EXPECT_EQ(hook_dir(*system), home / ".config/corvantis/shell") << "empty counts as unset";
}

TEST_F(ShellHook, TurningTheHookOnWritesTheseBytes) {
  const std::string source(kSource);
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no start-up file
    std::string after;
  };
  // An old block is taken out together with one LF before it, and the new one goes to the end
  // after one added LF. In the middle case three blank lines become two, b moves up, and its LF is
  // followed by the blank line before the block. Lines kept from the old block lose trailing
  // blanks but not leading ones; empty lines and the old note go. Without an end marker the block
  // runs to the end of the file, so x and y are kept as its lines.
  const Case cases[] = {
      {"no file", std::nullopt, block({source})},
      {"a last line without LF", "export A=1", "export A=1\n" + block({source})},
      {"a block in the middle, three blank lines above it",
       "a\n\n\n\n" + block({"  keep me  ", "", "# Added by Corvantis, old words"}) + "b\n",
       "a\n\n\nb\n\n" + block({"  keep me", source})},
      {"a start marker without an end marker", "a\n# >>> corvantis >>>\nx\ny\n", "a\n" + block({"x", "y", source})},
      {"a block already holding other lines", block({"export B=2"}), block({"export B=2", source})},
  };
  for (const auto& c : cases) {
    fs::remove(rc());
    // Backups from the previous case have to go: the stamp is 7 each time, and a name already
    // taken would get a number added instead of the plain name expected below.
    for (const auto& name : names())
      if (name.starts_with(".bashrc.")) fs::remove(home / name);
    if (c.before) testing::write_text(rc(), *c.before);
    const auto backup = set_auto_apply(*system, true, "7");
    ASSERT_TRUE(backup) << c.name << ": " << backup.error().debug();
    EXPECT_EQ(read(rc()), c.after) << c.name;
    if (c.before) {
      EXPECT_EQ(*backup, home / ".bashrc.corvantis-bak-7") << c.name;
      EXPECT_EQ(read(home / ".bashrc.corvantis-bak-7"), *c.before) << c.name;
    } else {
      // Success without a path means there was no earlier file to back up.
      EXPECT_EQ(*backup, std::nullopt) << c.name;
    }
    EXPECT_TRUE(auto_apply_status(*system)) << c.name;
    EXPECT_EQ(read(hook_script_path(*system)), hook_script_text()) << c.name;
  }
}

TEST_F(ShellHook, TakingTheLastLineOutGivesTheFileBackByteForByte) {
  const char* const texts[] = {
      "", "a", "a\n", "a\n\n", "a\n\n\n", "\n", "\n\n", "a\r\n", "a\nb", "  \n\t", "# >>> corvantis\n",
  };
  // This works because exactly one LF is added before the block, whatever the text ends with, and
  // exactly one is removed with it. "a" becomes "a\n" plus the block and returns to "a"; "a\n"
  // becomes "a\n\n" plus the block and returns to "a\n". An empty file gets the block alone. The
  // first removal still leaves Y in the block, so only the second takes the block away.
  for (const std::string text : texts) {
    testing::write_text(rc(), text);
    ASSERT_TRUE(add_rc_lines(rc(), {"export X=1"}, "1")) << text;
    ASSERT_TRUE(add_rc_lines(rc(), {"export Y=2"}, "2")) << text;
    ASSERT_EQ(remove_rc_line(rc(), {"export X=1"}, "3").value(), true) << text;
    ASSERT_EQ(remove_rc_line(rc(), {"export Y=2"}, "4").value(), true) << text;
    EXPECT_EQ(read(rc()), text) << "[" << text << "]";
  }
}

TEST_F(ShellHook, TurningItOnTwiceLeavesTheStartUpFileAloneTheSecondTime) {
  testing::write_text(rc(), "x\n");
  ASSERT_TRUE(set_auto_apply(*system, true, "7"));
  fs::remove(hook_script_path(*system));
  // An empty result is success with nothing changed in the start-up file, so no second backup
  // appears in the listing.
  EXPECT_EQ(set_auto_apply(*system, true, "7").value(), std::nullopt);
  EXPECT_EQ(names(), (Lines{".bashrc", ".bashrc.corvantis-bak-7", ".config"}));
  EXPECT_EQ(read(hook_script_path(*system)), hook_script_text()) << "the script is written again";
}

TEST_F(ShellHook, TurningItOffTakesTheLineAndTheBlockWhenNothingElseIsLeft) {
  const std::string source(kSource);
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // Both copies of the source line go in the second case, and x keeps the block alive. In the
  // first case the block leaves with the one LF before it, so u and v end up on neighbouring
  // lines.
  const Case cases[] = {
      {"only the source line", "u\n\n" + block({source}) + "v\n", "u\nv\n"},
      {"other lines too", "u\n\n" + block({"x", source, source}), "u\n\n" + block({"x"})},
  };
  for (const auto& c : cases) {
    testing::write_text(rc(), c.before);
    // The script and the marker are put there directly, so that turning the hook off has both to
    // delete.
    ASSERT_TRUE(write_hook_script(*system));
    ASSERT_TRUE(mark_changed(*system, "1700000000000"));
    // No path is returned here although a backup is written, as the listing after the loop shows.
    EXPECT_EQ(set_auto_apply(*system, false, "8").value(), std::nullopt) << c.name;
    EXPECT_EQ(read(rc()), c.after) << c.name;
    EXPECT_FALSE(auto_apply_status(*system)) << c.name;
    EXPECT_FALSE(fs::exists(hook_script_path(*system))) << c.name;
    EXPECT_FALSE(fs::exists(hook_dir(*system) / "changed")) << c.name;
    EXPECT_TRUE(fs::exists(hook_dir(*system))) << c.name << ": the folder stays";
  }
  EXPECT_EQ(names(), (Lines{".bashrc", ".bashrc.corvantis-bak-8", ".bashrc.corvantis-bak-8-2", ".config"}))
      << "a second change in the same second keeps the first backup";
  EXPECT_EQ(read(home / ".bashrc.corvantis-bak-8"), cases[0].before);
}

TEST_F(ShellHook, RemovingWhatIsNotThereWritesNothing) {
  // false is a successful answer meaning that nothing matched; an error would make value() fail
  // instead.
  EXPECT_EQ(remove_rc_line(rc(), {"x"}, "1").value(), false) << "no file";
  testing::write_text(rc(), "u\n" + block({"y"}));
  EXPECT_EQ(remove_rc_line(rc(), {"x"}, "1").value(), false);
  EXPECT_EQ(names(), (Lines{".bashrc"}));
}

TEST_F(ShellHook, LinesThatWouldBreakTheBlockAreRefused) {
  testing::write_text(rc(), "x\n");
  // A marker inside a line could be taken for the edge of the block on the next read, even behind
  // other text, and a line feed would turn one entry into two. One bad line refuses the whole
  // call, including the good line before it.
  for (const std::string line : {"echo # <<< corvantis <<<", "# >>> corvantis >>>", "a\nb"}) {
    const auto added = add_rc_lines(rc(), {"ok", line}, "1");
    ASSERT_FALSE(added) << line;
    EXPECT_EQ(added.error(), RuntimesError(RuntimesError::Invalid{"bad shell line", Refusal::UnsafeLine})) << line;
  }
  EXPECT_EQ(read(rc()), "x\n");
  EXPECT_EQ(names(), (Lines{".bashrc"}));
}

TEST_F(ShellHook, AHookPathTheSourceLineCannotQuoteIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::string config;
  };
  // A double quote, dollar, backquote and backslash keep a special meaning inside the double
  // quotes of the source line, and a line feed would split it. Below the home only the leading
  // $HOME is meant to be expanded, so a further dollar is refused there too.
  const Case cases[] = {
      {"a double quote below the home", (home / "a\"b").string()},
      {"a dollar below the home", (home / "a$b").string()},
      {"a backquote", (home / "a`b").string()},
      {"a backslash", (home / "a\\b").string()},
      {"a line feed", (home / "a\nb").string()},
      {"a dollar outside the home", "/tmp/cv-$x"},
  };
  for (const auto& c : cases) {
    use({{"XDG_CONFIG_HOME", c.config}});
    const auto on = set_auto_apply(*system, true, "1");
    ASSERT_FALSE(on) << c.name;
    EXPECT_EQ(on.error(), RuntimesError(RuntimesError::Invalid{"bad shell line", Refusal::UnsafeLine})) << c.name;
    // The refusal has to come before the script is written, since writing it would create this
    // folder. The last path lies outside the home, where the listing after the loop would not show
    // it.
    EXPECT_FALSE(fs::exists(c.config)) << c.name;
  }
  EXPECT_EQ(names(), Lines{});
}

TEST_F(ShellHook, AStartUpFileThatIsALinkIsWrittenThroughToItsTarget) {
  testing::write_text(home / "dotfiles/bashrc", "mine\n");
  ::chmod((home / "dotfiles/bashrc").c_str(), 0640);
  // The link text is relative, so it resolves from the folder holding the link, not from the
  // working directory.
  fs::create_symlink("dotfiles/bashrc", rc());
  ASSERT_TRUE(set_auto_apply(*system, true, "3"));
  EXPECT_TRUE(fs::is_symlink(rc()));
  EXPECT_EQ(read(home / "dotfiles/bashrc"), "mine\n\n" + block({std::string(kSource)}));
  // The backup sits beside the link under the link's name, but holds the target's old text.
  EXPECT_EQ(read(home / ".bashrc.corvantis-bak-3"), "mine\n");
  // The target keeps the 0640 it was given above; a rewrite that created the file with default
  // permissions would show up here.
  EXPECT_EQ(fs::status(home / "dotfiles/bashrc").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(fs::exists(home / "dotfiles/bashrc.corvantis-tmp"));
}

TEST_F(ShellHook, AStartUpFileThatCannotBeReadIsReportedWhenAddingAndOffOtherwise) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string error;
  };
  // Opening a pipe for reading normally blocks until a writer comes, and none ever does here, so a
  // plain open would hang the test instead of giving an error.
  const Case cases[] = {
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }, "Is a directory"},
      {"a named pipe, never waited on", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "Invalid argument"},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left, since the pipe cannot be made where the folder still
    // stands.
    fs::remove_all(rc());
    c.make(rc());
    const auto on = set_auto_apply(*system, true, "1");
    ASSERT_FALSE(on) << c.name;
    EXPECT_EQ(on.error().text(), c.error) << c.name;
    EXPECT_TRUE(fs::exists(hook_script_path(*system))) << c.name << ": the script was written first";
    // The status is a plain yes or no, so an unreadable file counts as off. Turning the hook off
    // then succeeds as well, because there is no line to take out.
    EXPECT_FALSE(auto_apply_status(*system)) << c.name;
    EXPECT_TRUE(set_auto_apply(*system, false, "1")) << c.name;
  }
}

TEST_F(ShellHook, TheMarkerHoldsExactlyTheTextGiven) {
  ASSERT_TRUE(mark_changed(*system, "1700000000123"));
  EXPECT_EQ(read(hook_dir(*system) / "changed"), "1700000000123");
  // The config folder now points at a regular file, so no folder for the marker can be created
  // below it.
  testing::write_text(home / "file", "");
  use({{"XDG_CONFIG_HOME", (home / "file").string()}});
  EXPECT_FALSE(mark_changed(*system, "1")) << "a file where the folder should be";
}

// The hook in real shells, with the home and config folders in the test's own folder.
class HookInShells : public ShellHook {
 protected:
  // The base constructor has already set up the System, which this call needs. EXPECT is used
  // because a fatal ASSERT returns from the function and is not allowed in a constructor.
  HookInShells() { EXPECT_TRUE(write_hook_script(*system)); }
  // Sets HOME and the config folder for the child, so the shell works on the test's files and not
  // on those of the user running it.
  Result<std::string> run(const std::string& shell, std::vector<std::string> args,
                          std::vector<std::pair<std::string, std::string>> env = {}) {
    auto command = tool_command(shell, std::move(args));
    command = with_env(std::move(command), "HOME", home.path.string());
    command = with_env(std::move(command), "XDG_CONFIG_HOME", (home / ".config").string());
    for (auto& [k, v] : env) command = with_env(std::move(command), k, v);
    JobControl control;
    return run_tool(control, command, {});
  }
  // With -c, bash takes the word after the script as $0 and the next one as $1, so the scripts
  // below load the hook with . "$1". The two options keep the machine's own start-up files out.
  Result<std::string> bash(const std::string& script, std::vector<std::pair<std::string, std::string>> env = {}) {
    return run("/bin/bash", {"--norc", "--noprofile", "-c", script, "bash", hook_script_path(*system).string()},
               std::move(env));
  }
};

TEST_F(HookInShells, LoadingItTwiceInBashLeavesOnePromptEntryInFront) {
  const auto out = bash(R"(. "$1"; . "$1"; printf '%s\n' "$PROMPT_COMMAND")", {{"PROMPT_COMMAND", "echo mine"}});
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_EQ(*out, "__corvantis_prompt;echo mine\n");
  // Unset first, so a value inherited from the environment cannot appear in the result.
  const auto alone = bash(R"(unset PROMPT_COMMAND; . "$1"; . "$1"; printf '%s\n' "$PROMPT_COMMAND")");
  ASSERT_TRUE(alone);
  EXPECT_EQ(*alone, "__corvantis_prompt\n");
}

TEST_F(HookInShells, AMarkerChangeMakesBashForgetRememberedCommands) {
  // hash -t succeeds only while bash remembers where ls is. The first prompt runs without a marker
  // and keeps it, the one after the marker is written forgets it, and the third sees the same
  // marker again and leaves the newly remembered ls alone.
  const auto out = bash(R"(. "$1"
hash ls; __corvantis_prompt; hash -t ls >/dev/null 2>&1 && echo kept
printf 1700000000000 > "$XDG_CONFIG_HOME/corvantis/shell/changed"
__corvantis_prompt; hash -t ls >/dev/null 2>&1 && echo kept || echo forgotten
hash ls; __corvantis_prompt; hash -t ls >/dev/null 2>&1 && echo kept || echo forgotten)");
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_EQ(*out, "kept\nforgotten\nkept\n");
}

TEST_F(HookInShells, NvmGetsTheNearestPinOrTheDefaultAndAMissingVersionIsShown) {
  testing::write_text(home / "proj/.nvmrc", "20\n");
  fs::create_directories(home / "proj/sub/deeper");
  testing::write_text(home / "nvm/alias/default", "18");
  const auto out = bash(R"(nvm() { echo "nvm $*" >> "$HOME/nvm.log"; [ "$3" = 18 ]; }
. "$1"
cd "$HOME/proj/sub/deeper"; { __corvantis_prompt; __corvantis_prompt; } 2>&1
cd /; __corvantis_prompt 2>&1
cat "$HOME/nvm.log")",
                        {{"NVM_DIR", (home / "nvm").string()}});
  ASSERT_TRUE(out) << out.error().debug();
  // The notice is on standard error and the log on standard output: the script sends both through
  // one pipe, since the order of lines read from two pipes depends on when the reader runs.
  EXPECT_EQ(*out, "Corvantis: Node 20 from " + (home / "proj/.nvmrc").string() +
                      " is not installed; run: nvm install 20\n"
                      "nvm use --silent 20\nnvm use --silent 18\n")
      << "the second prompt in the same folder asks nothing";
}

TEST_F(HookInShells, WithoutNvmThePromptDoesNothingMore) {
  const auto out = bash(R"(. "$1"; __corvantis_prompt; echo "status $?")");
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_EQ(*out, "status 0\n");
}

TEST_F(HookInShells, ZshRegistersThePromptFunction) {
  // -f skips zsh's start-up files, so the array of functions run before a prompt holds only what
  // the hook adds. Loading it twice must still leave one entry.
  const auto out = run("/usr/bin/zsh", {"-f", "-c", R"(. "$1"; . "$1"; print -r -- "${precmd_functions[@]}")", "zsh",
                                        hook_script_path(*system).string()});
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_EQ(*out, "__corvantis_prompt\n");
}

TEST_F(HookInShells, APromptWithNothingChangedCostsLittle) {
  ASSERT_TRUE(mark_changed(*system, "1700000000000"));
  // The first prompt runs before the clock starts, so that dealing with the marker is not
  // measured. EPOCHREALTIME has six decimals, so dropping the point gives microseconds: a run of
  // 1.500000 seconds is 1500000, and divided by 1000 prompts that is 1500 each.
  const auto out = bash(R"(. "$1"; __corvantis_prompt
start=$EPOCHREALTIME
for ((i = 0; i < 1000; i++)); do __corvantis_prompt; done
end=$EPOCHREALTIME
echo $(( (${end/./} - ${start/./}) / 1000 )))");
  ASSERT_TRUE(out) << out.error().debug();
  // The figure is printed and not checked against a limit, so a slow machine does not fail the
  // test.
  std::cout << "[ bench    ] __corvantis_prompt in bash, nothing changed: " << trim(*out)
            << " us each (1000 prompts)\n";
}

}  // namespace
}  // namespace cv::runtimes
