/*
 * Checks how a wish to change a version becomes commands and project pins. The first tests compare
 * the commands as text and run none of them; the ProjectSet tests write real pin files in a
 * temporary folder, partly through /bin/sh. Scripted managers stand in for the back ends until the
 * last test, which uses the real Rustup and Mise. One test changes the umask of the whole process
 * and has to put it back.
 */
#include "cv/runtimes/changes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "cv/process/child.hpp"
#include "cv/testing/temp_dir.hpp"
#include "fake_manager.hpp"
#include "mise.hpp"
#include "rustup.hpp"

namespace cv::runtimes {
namespace {

using records::InstalledVersion;
using testing::fake;
using testing::ManagerScript;

// Id and version are the same text, so these tests cannot tell which of the two a lookup used.
InstalledVersion installed(std::string id) { return {id, id, "", 0, false}; }

// The command as one line: the program and its arguments.
std::string shown(const ToolCommand& c) {
  std::string out = c.program;
  for (const auto& a : c.args) out += " " + a;
  return out;
}

// Brings a single command, a list of commands and a refusal into one form, so that the tables need
// only one column of expected text. Commands of a list are joined with " | " in the order they
// would run.
template <class T>
std::string answer(const Result<T>& r) {
  if (!r) return "refused: " + r.error().debug();
  // Has to be decided at compile time: the loop in the other branch would not compile for a
  // ToolCommand, which is not a list.
  if constexpr (std::is_same_v<T, ToolCommand>) {
    return shown(*r);
  } else {
    std::string out;
    for (const auto& c : *r) out += (out.empty() ? "" : " | ") + shown(c);
    return out;
  }
}

// One manager per language, each with two versions and the newer the default.
std::shared_ptr<System> machine(bool mise_present = false) {
  // Ruby is left out, and the cases for a language without a manager rely on that.
  auto system = std::make_shared<System>();
  system->mise_present = mise_present;
  const auto add = [&](ManagerScript s) { system->managers.push_back(fake(std::move(s))); };
  add({.name = "nvm",
       .lang = "node",
       .installed = {installed("20.11.1"), installed("18.19.0")},
       .default_id = "20.11.1"});
  // The only manager here that updates in place, which sets its upgrade cases apart from those of
  // the other three.
  add({.name = "rustup",
       .lang = "rust",
       .installed = {installed("stable"), installed("1.70.0")},
       .default_id = "stable",
       .free_input = true,
       .updates_in_place = true});
  add({.name = "uv",
       .lang = "python",
       .installed = {installed("3.12.1"), installed("3.11.4")},
       .default_id = "3.12.1"});
  add({.name = "mise", .lang = "go", .installed = {installed("1.22.1"), installed("1.21.0")}, .default_id = "1.22.1"});
  return system;
}

// The order of the checks matters as much as the refusals. Installing the manager is decided
// before language and version are looked at; otherwise the version is checked first, then the
// manager, and for an uninstall the installed list and the default.
TEST(SystemCommand, RefusesBeforeAnythingRunsAndElseAsksTheManager) {
  using A = JobAction;
  struct Case {
    const char* name;
    bool mise_present;
    const char* lang;
    JobAction action;
    const char* version;
    const char* expected;
  };
  // Where a case has two faults, the expected text tells which check came first: "1 2" for ruby is
  // refused for its version and not for the missing manager. Uninstalling "20" must fail although
  // 20.11.1 is installed, so ids are compared whole, unlike in versions_match, where the two would
  // agree.
  const Case cases[] = {
      {"install_manager with mise present", true, "node", A::InstallManager, "",
       R"(refused: Invalid(mise is already installed, manager_present))"},
      {"install_manager without mise, whatever the version", false, "", A::InstallManager, "not a version!",
       R"(refused: Unsupported(cannot install mise on this platform, manager_unsupported))"},
      {"a version that is no version comes first", false, "ruby", A::Install, "1 2",
       R"(refused: Invalid(1 2 is not a version, not_a_version version=1 2))"},
      {"a language without a manager", false, "ruby", A::Install, "3.3.0",
       R"(refused: Unsupported(no supported version manager for ruby on this computer, no_manager name=Ruby))"},
      {"uninstalling the default", false, "node", A::Uninstall, "20.11.1",
       R"(refused: Invalid(this is the default version; choose another default first, is_default))"},
      {"uninstalling a prefix of an installed id", false, "node", A::Uninstall, "20",
       R"(refused: Invalid(20 is not installed, not_installed version=20))"},
      {"uninstalling another installed version", false, "node", A::Uninstall, "18.19.0", "nvm uninstall 18.19.0"},
      {"installing is not compared with the installed list", false, "node", A::Install, "20.11.1",
       "nvm install 20.11.1"},
      {"nor is a change of default", false, "python", A::SetDefault, "3.13.0", "uv set_default 3.13.0"},
  };
  for (const auto& c : cases) {
    // A fresh machine per case, since mise_present differs between them.
    const auto system = machine(c.mise_present);
    EXPECT_EQ(answer(system->command(c.lang, c.action, c.version)), c.expected) << c.name;
  }
}

// Equal from and to ask for an update in place; different ones ask for an installation, followed
// by a change of default if from was the default.
TEST(UpgradeCommands, ChoosesTheCommandsByManagerAndDefault) {
  struct Case {
    const char* name;
    const char* lang;
    const char* from;
    const char* to;
    const char* expected;
  };
  // The default is replaced in two ways. nvm and rustup need an install and then a set_default,
  // while for uv and mise the set_default installs as well, so a single command is expected. If
  // from is not the default, as 18.19.0 for node, the new version is installed and the default
  // stays untouched.
  const Case cases[] = {
      {"from is checked first", "node", "a b", "c d",
       R"(refused: Invalid(a b is not a version, not_a_version version=a b))"},
      {"then to", "node", "20.11.1", "c d", R"(refused: Invalid(c d is not a version, not_a_version version=c d))"},
      {"a language without a manager", "ruby", "3.2.0", "3.3.0",
       R"(refused: Unsupported(no supported version manager for ruby on this computer, no_manager name=Ruby))"},
      {"from must be an installed id", "node", "20.11", "20.12.0",
       R"(refused: Invalid(20.11 is not installed, not_installed version=20.11))"},
      {"nvm cannot update in place", "node", "20.11.1", "20.11.1",
       R"(refused: Unsupported(nvm cannot update 20.11.1 in place, no_in_place_update manager=nvm version=20.11.1))"},
      {"uv cannot either", "python", "3.11.4", "3.11.4",
       R"(refused: Unsupported(uv cannot update 3.11.4 in place, no_in_place_update manager=uv version=3.11.4))"},
      {"nor mise", "go", "1.21.0", "1.21.0",
       R"(refused: Unsupported(mise cannot update 1.21.0 in place, no_in_place_update manager=mise version=1.21.0))"},
      {"rustup updates a toolchain in place", "rust", "stable", "stable", "rustup update stable"},
      {"nvm's default: install, then make it the default", "node", "20.11.1", "20.12.2",
       "nvm install 20.12.2 | nvm set_default 20.12.2"},
      {"rustup's default likewise", "rust", "stable", "1.80.0", "rustup install 1.80.0 | rustup set_default 1.80.0"},
      {"uv's default: making it the default installs it", "python", "3.12.1", "3.12.4", "uv set_default 3.12.4"},
      {"mise's default likewise", "go", "1.22.1", "1.22.3", "mise set_default 1.22.3"},
      {"a version that is not the default is only installed", "node", "18.19.0", "18.20.4", "nvm install 18.20.4"},
      {"also with uv", "python", "3.11.4", "3.11.9", "uv install 3.11.9"},
  };
  // One machine serves all cases, because upgrade_commands only returns the commands and nothing
  // changes the lists in between.
  const auto system = machine();
  for (const auto& c : cases) EXPECT_EQ(answer(upgrade_commands(*system, c.lang, c.from, c.to)), c.expected) << c.name;
}

// A file that cannot be opened reads as the empty text, so a missing pin shows up as a failed
// comparison.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Covers both ways to a pin: a manager without a project command has its file written for it, and
// one with a project command is run and writes the file itself. The refusals follow on the same
// system.
TEST(ProjectSet, WritesThePinOrLetsTheManagerWriteIt) {
  cv::testing::TempDir tmp;
  const auto project = tmp / "project";
  std::filesystem::create_directory(project);
  // An ordinary file, used below as a path that exists but is no folder.
  std::ofstream(tmp / "file") << "x";

  auto system = std::make_shared<System>();
  system->managers.push_back(fake({.name = "nvm", .lang = "node", .project_file = ".nvmrc"}));
  // mise writes its own pin; this one does it with sh the way the real one is handed folder and version.
  system->managers.push_back(fake({.name = "mise",
                                   .lang = "go",
                                   .project_file = "mise.toml",
                                   .project_command = [](const std::filesystem::path& folder, std::string_view v) {
                                     // The "sh" after the script fills $0, so the folder arrives
                                     // as $1 and the version as $2. Passing them as arguments
                                     // keeps them out of the script text, where the shell would
                                     // interpret them.
                                     return std::optional(tool_command(
                                         "/bin/sh", {"-c", R"(printf '[tools]\ngo = "%s"\n' "$2" > "$1/mise.toml")",
                                                     "sh", folder.string(), std::string(v)}));
                                   }}));
  system->managers.push_back(
      fake({.name = "mise",
            .lang = "java",
            .project_file = "mise.toml",
            .project_command = [](const std::filesystem::path&, std::string_view) {
              // Writes to standard error and fails; the text has to come back as the message of
              // the refusal.
              return std::optional(tool_command("/bin/sh", {"-c", "echo no such tool >&2; exit 1"}));
            }}));

  // Two lines, so that the comparison below would notice if only the first were replaced and "old"
  // stayed behind.
  std::ofstream(project / ".nvmrc") << "18.0.0\nold\n";
  auto pinned = project_set(*system, project, "node", "20.11.1");
  ASSERT_TRUE(pinned) << pinned.error().debug();
  EXPECT_EQ(*pinned, project / ".nvmrc");
  EXPECT_EQ(read(project / ".nvmrc"), "20.11.1\n") << "the old pin is replaced";

  // The returned path is the manager's project file inside the folder, although here the shell
  // command wrote it and not project_set.
  pinned = project_set(*system, project, "go", "1.22.1");
  ASSERT_TRUE(pinned) << pinned.error().debug();
  EXPECT_EQ(*pinned, project / "mise.toml");
  EXPECT_EQ(read(project / "mise.toml"), "[tools]\ngo = \"1.22.1\"\n");

  struct Case {
    const char* name;
    std::filesystem::path folder;
    const char* lang;
    const char* version;
    std::string expected;
  };
  // The case with "$(x)" also names a file as its folder; the refusal speaks of the version, so
  // that check comes first. In the java case everything is valid and only the manager's command
  // fails.
  const Case cases[] = {
      {"a file is no folder", tmp / "file", "node", "20.11.1",
       "Invalid(" + (tmp / "file").string() + " is not a folder, not_a_folder folder=" + (tmp / "file").string() + ")"},
      {"nor is a missing path", tmp / "missing", "node", "20.11.1",
       "Invalid(" + (tmp / "missing").string() + " is not a folder, not_a_folder folder=" + (tmp / "missing").string() +
           ")"},
      {"the version is checked first", tmp / "file", "node", "$(x)",
       R"(Invalid($(x) is not a version, not_a_version version=$(x)))"},
      {"a language without a manager", project, "ruby", "3.3.0",
       R"(Unsupported(no supported version manager for ruby on this computer, no_manager name=Ruby))"},
      {"the manager's command failing", project, "java", "21", R"(Failed(no such tool))"},
  };
  for (const auto& c : cases) {
    const auto refused = project_set(*system, c.folder, c.lang, c.version);
    // Ends the test on an unexpected success, because the next line reads the error, which a
    // success does not have.
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().debug(), c.expected) << c.name;
  }

  // A pin file that cannot be written: its name is taken by a folder.
  std::filesystem::create_directory(project / "pin-folder");
  // A system of its own, as the one above has no manager for python.
  auto blocked = std::make_shared<System>();
  blocked->managers.push_back(fake({.name = "uv", .lang = "python", .project_file = "pin-folder"}));
  const auto failed = project_set(*blocked, project, "python", "3.12.1");
  ASSERT_FALSE(failed);
  // A failure of the file system is reported as Internal with the system's own text, unlike the
  // Failed of a manager's command.
  EXPECT_EQ(failed.error(), RuntimesError(RuntimesError::Internal{"Is a directory", Refusal::SystemFailed}));
}

TEST(ProjectSet, ANewPinGetsTheUsersUmaskAndAnOldOneKeepsItsMode) {
  // The program runs under umask 077 and hands the user's own to what it starts.
  const mode_t before = ::umask(077);
  // Restores the mask on every way out, also when an ASSERT returns early; otherwise later tests
  // in this process would create their files under 077. The child mask is set back to the same
  // value.
  struct Restore {
    mode_t mask;
    ~Restore() {
      ::umask(mask);
      process::set_child_umask(mask);
    }
  } restore{before};
  cv::testing::TempDir tmp;
  auto system = std::make_shared<System>();
  system->managers.push_back(fake({.name = "nvm", .lang = "node", .project_file = ".nvmrc"}));
  // Keeps the permission bits only, without the file type. A missing file gives 0, which none of
  // the cases expects.
  const auto mode_of = [](const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  struct Case {
    const char* name;
    unsigned user_mask;
    std::optional<mode_t> existing;  // the mode of a pin already there
    mode_t expected;
  };
  // A new file starts from 0666 and loses the bits of the mask: 022 leaves 0644, 002 leaves 0664
  // and 077 leaves 0600. Under the program's own mask the first two would be 0600 as well, so they
  // show that the user's mask is the one applied. The last case starts from 0640, which no mask
  // here would produce from 0666.
  const Case cases[] = {
      {"the common umask", 022, std::nullopt, 0644},
      {"a group-friendly umask", 002, std::nullopt, 0664},
      {"a closed umask", 077, std::nullopt, 0600},
      {"a pin already there keeps its mode", 022, 0640, 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the mask meant for children only; the process itself stays at 077 throughout.
    process::set_child_umask(c.user_mask);
    // The name of the case doubles as its folder, so a pin of an earlier case cannot be taken for
    // one already there.
    const auto project = tmp / c.name;
    std::filesystem::create_directories(project);
    // The mode is set explicitly after writing, since under 077 the new file would otherwise be
    // 0600.
    if (c.existing) {
      std::ofstream(project / ".nvmrc") << "18\n";
      ::chmod((project / ".nvmrc").c_str(), *c.existing);
    }
    const auto pinned = project_set(*system, project, "node", "20.11.1");
    ASSERT_TRUE(pinned) << pinned.error().debug();
    EXPECT_EQ(read(project / ".nvmrc"), "20.11.1\n");
    EXPECT_EQ(mode_of(project / ".nvmrc"), c.expected);
  }
}

// Both functions hand on what the manager of the language says. The folders are plain texts here
// and need not exist.
TEST(ProjectFileAndPathDirs, ComeFromTheManager) {
  auto system = std::make_shared<System>();
  system->managers.push_back(fake({.name = "uv",
                                   .lang = "python",
                                   .path_dirs = {"/home/u/.local/bin", "/opt/uv"},
                                   .project_file = ".python-version"}));
  EXPECT_EQ(project_file_for(*system, "python"), Result<std::string>(".python-version"));
  EXPECT_EQ(path_dirs_for(*system, "python"),
            Result<std::vector<std::string>>(std::vector<std::string>{"/home/u/.local/bin", "/opt/uv"}));
  // One expected error for both functions: without a manager they must refuse alike and not return
  // an empty answer.
  const auto none = RuntimesError(RuntimesError::Unsupported{
      "no supported version manager for go on this computer", Refusal::NoManager, {{"name", "Go"}}});
  EXPECT_EQ(project_file_for(*system, "go").error(), none);
  EXPECT_EQ(path_dirs_for(*system, "go").error(), none);
}

}  // namespace
}  // namespace cv::runtimes

namespace cv::runtimes {
namespace {

// An existing pin file is edited and not rewritten: the version is exchanged and the surrounding
// text stays byte for byte. The real back ends are used because finding the file and the place of
// the version in it is their own knowledge, which a scripted manager lacks.
TEST(ProjectSet, APinAlreadyThereChangesOnlyItsVersion) {
  cv::testing::TempDir tmp;
  auto system = std::make_shared<System>();
  // The version is known and the paths are made up; the rust cases edit the pin file as text and
  // need no rustup to run.
  system->managers.push_back(std::make_unique<Rustup>(RustupInstall{
      "/h/.cargo/bin/rustup", "/h/.rustup", "/h/.cargo/bin", "/h/.cargo/env", "$HOME/.cargo/env", {}, "1.27.1"}));
  // A mise that cannot run: a pin it would have to write itself fails the case.
  system->managers.push_back(
      std::make_unique<Mise>(std::make_shared<const MiseInstall>(MiseInstall{"/nonexistent/mise",
                                                                             "/nonexistent/mise",
                                                                             tmp / "mise-data",
                                                                             tmp / "mise-config.toml",
                                                                             "bash",
                                                                             {},
                                                                             "2024.5.3"}),
                             "go"));
  struct Case {
    const char* name;
    const char* lang;
    const char* file;
    std::string before;
    const char* version;
    std::string after;
  };
  // The nightly case passes a full toolchain id, but the pin gets nightly-2024-05-01 without the
  // host part, so it stays valid on other machines. Its single quotes, spacing, comment and
  // missing last line end must survive. A channel under [other] does not count: that table is kept
  // and a new [toolchain] table is added after a blank line. In .tool-versions only the go line
  // changes, and its comment stays.
  const Case cases[] = {
      {"the channel's value alone changes", "rust", "rust-toolchain.toml",
       "[toolchain]\nchannel = \"1.75.0\"\ncomponents = [\"clippy\"]\n", "1.78.0",
       "[toolchain]\nchannel = \"1.78.0\"\ncomponents = [\"clippy\"]\n"},
      {"comments, quotes and the missing last line end stay", "rust", "rust-toolchain.toml",
       "# team pin\n[toolchain]\n  channel='stable'   # see docs\nprofile = \"minimal\"",
       "nightly-2024-05-01-x86_64-unknown-linux-gnu",
       "# team pin\n[toolchain]\n  channel='nightly-2024-05-01'   # see docs\nprofile = \"minimal\""},
      {"a table without a channel gets one below its head", "rust", "rust-toolchain.toml",
       "[toolchain]\ncomponents = [\"rustfmt\"]\n", "1.78.0",
       "[toolchain]\nchannel = \"1.78.0\"\ncomponents = [\"rustfmt\"]\n"},
      {"a channel of another table is not the toolchain's", "rust", "rust-toolchain.toml", "[other]\nchannel = \"x\"\n",
       "1.78.0", "[other]\nchannel = \"x\"\n\n[toolchain]\nchannel = \"1.78.0\"\n"},
      {"the tool's line of .tool-versions takes the version", "go", ".tool-versions",
       "nodejs 20.11.0\ngo 1.21.13 # team\npython 3.12.1\n", "1.22.5",
       "nodejs 20.11.0\ngo 1.22.5 # team\npython 3.12.1\n"},
  };
  for (const auto& c : cases) {
    const auto folder = tmp / "project";
    // The cases share one folder, so it is emptied first; a pin file left from the case before
    // could be found instead of the new one.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    // Binary mode writes the bytes as given, which the exact comparison below depends on.
    std::ofstream(folder / c.file, std::ios::binary) << c.before;
    // Asked before the change: the file already there must be the one chosen, and project_set then
    // has to report the same file.
    EXPECT_EQ(project_file_in(*system, folder, c.lang), std::string(c.file)) << c.name;
    const auto pinned = project_set(*system, folder, c.lang, c.version);
    ASSERT_TRUE(pinned) << c.name << ": " << pinned.error().debug();
    EXPECT_EQ(*pinned, folder / c.file) << c.name;
    EXPECT_EQ(read(folder / c.file), c.after) << c.name;
    // mise's own command would write mise.toml; its absence shows that no second pin appeared
    // beside the edited one.
    EXPECT_FALSE(std::filesystem::exists(folder / "mise.toml")) << c.name;
  }
}

}  // namespace
}  // namespace cv::runtimes
