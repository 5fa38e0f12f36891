/*
 * Checks how a rustup install is found, listed, queried and driven, against a throwaway home
 * folder. Detection reads a ProbeEnv whose tools and variables are filled in by hand, while
 * toolchains and settings.toml are real files laid out under .rustup. The list from installed() is
 * passed on to default_version(), so toolchain folders are created before either is called.
 * Commands are compared as program, arguments and environment without being run. The update check
 * does start a process: a fake bin/rustup that plays back a transcript and logs how it was called.
 */
#include "rustup.hpp"

#include <gtest/gtest.h>

#include "fake_home.hpp"

namespace cv::runtimes {
namespace {

namespace fs = std::filesystem;

using testing::log_lines;
using testing::TempHome;
using testing::Transcript;
using testing::write_fake_manager;
using testing::write_sized;
using testing::write_text;

// The program is bin/rustup, apart from .cargo/bin, and that is where the update test puts its
// fake. The env script appears twice, as a real path and as the $HOME text meant for a shell line.
// The extra environment and the version stay empty.
RustupInstall at_home(const TempHome& home) {
  return {home / "bin/rustup", home / ".rustup", home / ".cargo/bin", home / ".cargo/env", "$HOME/.cargo/env", {}, {}};
}

// bin/rustc is what makes a folder count as a toolchain: installed() leaves out a folder without
// it. The byte count matters too, since it goes into the size that installed() reports.
void install_toolchain(const TempHome& home, const std::string& name, std::size_t bytes = 10) {
  write_sized(home / ".rustup/toolchains" / name / "bin/rustc", bytes);
}

TEST(Rustup, DetectionTakesThePathsProgramElseCargosBin) {
  TempHome home;
  // Empty variables count as unset: the folders fall back to .rustup and .cargo below the home,
  // and nothing is passed on in the install's env.
  ProbeEnv probe = home.probe({{"RUSTUP_HOME", ""}, {"CARGO_HOME", ""}});
  fs::create_directories(home / ".rustup/toolchains");
  EXPECT_EQ(detect_rustup(probe), nullptr) << "a toolchains folder alone is no rustup";

  write_text(home / ".cargo/bin/rustup", "");
  auto local = detect_rustup(probe);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->install().program, home / ".cargo/bin/rustup");
  // The probe has no tool entry for rustup, so the program is known by its path alone and there is
  // no version text to read.
  EXPECT_EQ(local->version(), std::nullopt);
  EXPECT_EQ(local->install().rustup_home, home / ".rustup");
  EXPECT_EQ(local->install().env, (std::vector<std::pair<std::string, std::string>>{}));
  EXPECT_EQ(local->rc_lines(), std::vector<std::string>{". \"$HOME/.cargo/env\""});
  EXPECT_EQ(local->path_dirs(), std::vector<fs::path>{home / ".cargo/bin"});

  // The version is cut out of the full line, dropping the name in front and the commit and date in
  // brackets. Variables that are set decide the folders and are also carried in env, so later
  // commands work on the same install.
  probe.tools["rustup"] = {"/usr/bin/rustup", "rustup 1.27.1 (54dd3d00f 2024-04-24)"};
  probe.vars = {{"RUSTUP_HOME", "/opt/rustup"}, {"CARGO_HOME", "/opt/cargo"}};
  auto on_path = detect_rustup(probe);
  ASSERT_NE(on_path, nullptr);
  EXPECT_EQ(on_path->install().program, "/usr/bin/rustup");
  EXPECT_EQ(on_path->version(), "1.27.1");
  EXPECT_EQ(on_path->install().rustup_home, "/opt/rustup");
  EXPECT_EQ(on_path->install().cargo_bin, "/opt/cargo/bin");
  EXPECT_EQ(on_path->rc_lines(), std::vector<std::string>{". \"/opt/cargo/env\""});
  EXPECT_EQ(on_path->install().env, (std::vector<std::pair<std::string, std::string>>{{"RUSTUP_HOME", "/opt/rustup"},
                                                                                      {"CARGO_HOME", "/opt/cargo"}}));

  // The tool entry has to be cleared as well, or detection would answer from it and never get to
  // the folder that now stands where the file was.
  fs::remove(home / ".cargo/bin/rustup");
  fs::create_directories(home / ".cargo/bin/rustup");
  probe.tools.clear();
  probe.vars.clear();
  EXPECT_EQ(detect_rustup(probe), nullptr) << "a folder named rustup is no program";
}

TEST(Rustup, HostTriplesAndToolchainOrder) {
  struct Case {
    const char* name;
    const char* channel;
  };
  // Only a complete host triple at the very end is cut. The custom name keeps its inner aarch64
  // and loses just the last triple, the dashes of a dated nightly survive, and stable-x86_64 stays
  // whole because an architecture alone is no triple.
  const Case cases[] = {
      {"stable-x86_64-unknown-linux-gnu", "stable"},
      {"nightly-2024-05-01-aarch64-unknown-linux-gnu", "nightly-2024-05-01"},
      {"custom-aarch64-build-x86_64-unknown-linux-gnu", "custom-aarch64-build"},
      {"-x86_64-unknown-linux-gnu", ""},
      {"1.75.0-i686-unknown-linux-gnu", "1.75.0"},
      {"beta-armv7-unknown-linux-gnueabihf", "beta"},
      {"stable-riscv64gc-unknown-linux-gnu", "stable"},
      {"stable-powerpc64le-unknown-linux-gnu", "stable"},
      {"stable-s390x-unknown-linux-gnu", "stable"},
      {"my-toolchain", "my-toolchain"},
      {"stable-x86_64", "stable-x86_64"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_host_triple(c.name), c.channel) << c.name;

  TempHome home;
  const char* triple = "-x86_64-unknown-linux-gnu";
  // Created in an order unlike the expected one, so the result has to come from sorting.
  for (const auto channel : {"nightly", "1.75.0", "stable", "beta", "1.80.1", "nightly-2024-05-01"})
    install_toolchain(home, channel + std::string(triple));
  fs::create_directories(home / ".rustup/toolchains/broken/bin");  // no rustc
  // The size covers the whole toolchain folder and not just the compiler: 10 bytes of rustc plus
  // these 90 give the 100 expected below.
  write_sized(home / ".rustup/toolchains/stable-x86_64-unknown-linux-gnu/lib/blob", 90);
  const auto installed = Rustup(at_home(home)).installed();
  std::vector<std::string> order;
  for (const auto& v : installed) order.push_back(v.version);
  // Named channels come first as stable, beta, nightly, with the dated nightly ahead of the plain
  // one. Numbered releases follow, newest first.
  EXPECT_EQ(order, (std::vector<std::string>{"stable", "beta", "nightly-2024-05-01", "nightly", "1.80.1", "1.75.0"}));
  // A failed ASSERT leaves the test here, so the reads of installed[0] below are not reached with
  // an empty list.
  ASSERT_FALSE(installed.empty());
  EXPECT_EQ(installed[0].id, "stable-x86_64-unknown-linux-gnu");
  EXPECT_EQ(installed[0].path, (home / ".rustup/toolchains/stable-x86_64-unknown-linux-gnu/bin/rustc").string());
  EXPECT_EQ(installed[0].bytes, 100u);
}

TEST(Rustup, TheDefaultFromSettingsToml) {
  TempHome home;
  install_toolchain(home, "stable-x86_64-unknown-linux-gnu");
  install_toolchain(home, "nightly-x86_64-unknown-linux-gnu");
  struct Case {
    const char* name;
    const char* settings;  // null: no file
    std::optional<std::string> id;
  };
  // A value may match an id or a version. The first default_toolchain line with an = settles the
  // answer: when it names beta, which is not installed, the stable line after it is not tried. A
  // line lacking the = is passed over instead. One byte that is not UTF-8 discards the whole file,
  // even with a good default line above it.
  const Case cases[] = {
      {"the id in quotes", "version = \"12\"\ndefault_toolchain = \"stable-x86_64-unknown-linux-gnu\"\n",
       "stable-x86_64-unknown-linux-gnu"},
      {"the channel matches through the version", "default_toolchain = \"nightly\"\r\n",
       "nightly-x86_64-unknown-linux-gnu"},
      {"blanks around key and value", "  default_toolchain\t=   \"\"stable\"\"  \n", "stable-x86_64-unknown-linux-gnu"},
      {"not installed", "default_toolchain = \"beta\"\n", std::nullopt},
      {"the first line decides", "default_toolchain = \"beta\"\ndefault_toolchain = \"stable\"\n", std::nullopt},
      {"another key holding the name", "my_default_toolchain = \"stable\"\n", std::nullopt},
      {"a line without =", "default_toolchain stable\ndefault_toolchain=stable", "stable-x86_64-unknown-linux-gnu"},
      {"no default line", "profile = \"default\"\n", std::nullopt},
      {"not UTF-8", "default_toolchain = \"stable\"\n\xff\n", std::nullopt},
      {"no file", nullptr, std::nullopt},
  };
  const Rustup rustup(at_home(home));
  const auto installed = rustup.installed();
  for (const auto& c : cases) {
    // Removed first so that the null case does not see the previous case's file. Removing a file
    // that is absent is no error, which covers the first round. The same Rustup object serves all
    // cases, so the settings must be read again on each call.
    fs::remove(home / ".rustup/settings.toml");
    if (c.settings != nullptr) write_text(home / ".rustup/settings.toml", c.settings);
    EXPECT_EQ(rustup.default_version(installed), c.id) << c.name;
  }
}

TEST(Rustup, CommandsAvailableAndPins) {
  // These paths are only compared as text. The bin folder ends in a slash on purpose: the path
  // checks below expect it to match with and without one.
  RustupInstall r{"/h/.cargo/bin/rustup",          "/h/.rustup", "/h/.cargo/bin/", "/h/.cargo/env", "$HOME/.cargo/env",
                  {{"RUSTUP_HOME", "/h/.rustup"}}, "1.27.1"};
  const Rustup rustup(r);
  EXPECT_EQ(rustup.name(), "rustup");
  EXPECT_EQ(rustup.lang(), "rust");
  EXPECT_TRUE(rustup.free_input());
  EXPECT_EQ(rustup.project_file(), "rust-toolchain.toml");
  // The pin keeps the dated channel but drops the host triple, so the file does not tie a project
  // to one kind of machine.
  EXPECT_EQ(rustup.project_content("nightly-2024-05-01-x86_64-unknown-linux-gnu"),
            "[toolchain]\nchannel = \"nightly-2024-05-01\"\n");
  EXPECT_EQ(rustup.project_command("/p", "stable"), std::nullopt);

  struct Case {
    const char* name;
    ToolCommand command;
    std::vector<std::string> args;
  };
  // Install, uninstall and set_default pass the given version on unchanged. The upgrade adds
  // --no-self-update so that updating a toolchain does not also replace rustup itself.
  const Case cases[] = {
      {"install", rustup.command(JobAction::Install, "1.80.0"), {"toolchain", "install", "1.80.0"}},
      {"uninstall", rustup.command(JobAction::Uninstall, "beta"), {"toolchain", "uninstall", "beta"}},
      {"set_default", rustup.command(JobAction::SetDefault, "stable"), {"default", "stable"}},
      {"upgrade",
       *rustup.upgrade_command("stable-x86_64-unknown-linux-gnu"),
       {"update", "--no-self-update", "stable-x86_64-unknown-linux-gnu"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.command.program, "/h/.cargo/bin/rustup") << c.name;
    EXPECT_EQ(c.command.args, c.args) << c.name;
    EXPECT_EQ(c.command.env, r.env) << c.name;
  }

  JobControl control;
  const auto available = rustup.available(CommandRunner(control));
  ASSERT_TRUE(available);
  std::vector<std::string> ids;
  for (const auto& v : *available) ids.push_back(v.id + "/" + v.version + (v.tag ? "/tagged" : ""));
  EXPECT_EQ(ids, (std::vector<std::string>{"stable/stable", "beta/beta", "nightly/nightly"}));

  struct PathCase {
    const char* path;
    bool owned, on_path;
  };
  // Ownership goes by whole folder names and by case: bin2 merely begins like bin, and .Cargo is
  // another folder. It covers everything shown below the cargo bin and rustup folders, while
  // on_path wants the bin folder itself, so the rustc inside it is owned but not on the path.
  const PathCase paths[] = {
      {"/h/.cargo/bin/rustc", true, false}, {"/h/.cargo/bin", true, true},
      {"/h/.cargo/bin/", true, true},       {"/h/.rustup/toolchains/stable/bin/rustc", true, false},
      {"/h/.Cargo/bin", false, false},      {"/h/.cargo/bin2", false, false},
      {"/usr/bin", false, false},
  };
  for (const auto& c : paths) {
    EXPECT_EQ(rustup.owns(c.path), c.owned) << c.path;
    ProbeEnv probe;
    probe.path = {c.path};
    EXPECT_EQ(rustup.on_path(probe), c.on_path) << c.path;
  }
  // A backquote starts a command even inside double quotes, so no line is offered at all for such
  // a path.
  r.env_script = "/h/`x`/env";
  EXPECT_EQ(Rustup(r).rc_lines(), std::vector<std::string>{});
}

TEST(Rustup, TheUpdateCheckThroughAFakeRustup) {
  TempHome home;
  install_toolchain(home, "stable-x86_64-unknown-linux-gnu");
  install_toolchain(home, "nightly-x86_64-unknown-linux-gnu");
  RustupInstall r = at_home(home);
  r.env = {{"CARGO_HOME", "/c"}};
  const Rustup rustup(r);
  const std::string stable_update =
      "stable-x86_64-unknown-linux-gnu - Update available : 1.75.0 (82e1608df 2023-12-21) -> 1.76.0 (07dca489a "
      "2024-02-04)\n";
  const std::string nightly_update =
      "nightly-x86_64-unknown-linux-gnu - Update available : 1.78.0-nightly (a1b2c3d4e 2024-02-01) -> "
      "1.78.0-nightly (f5e6d7c8b 2024-02-10)\n";
  using Updates = std::vector<UpdateSuggestion>;
  struct Case {
    const char* name;
    Transcript transcript;
    Result<Updates> answer;
  };
  // The exit code alone does not decide. With exit 1, any status line makes the output an answer,
  // possibly an empty one; without status lines it is an error. Versions lose their brackets, as
  // in 1.75.0 to 1.76.0, unless both numbers are equal, when the dates are added. In the last case
  // only the fifth line yields an update: beta is not installed, and the others lack a new
  // version, the colon or the arrow, while letter case does not matter.
  const Case cases[] = {
      {"only up to date, exit 0",
       {"stable-x86_64-unknown-linux-gnu - Up to date : 1.76.0 (07dca489a 2024-02-04)\nrustup - Up to date : 1.27.1\n"},
       Updates{}},
      {"updates with exit 1: the lines count",
       {stable_update + "rustup - Update available : 1.27.0 -> 1.27.1\n", "", 1},
       Updates{{"stable-x86_64-unknown-linux-gnu", "1.75.0", "stable-x86_64-unknown-linux-gnu", "1.76.0"}}},
      {"status lines without an update, exit 1",
       {"stable-x86_64-unknown-linux-gnu - Up to date : 1.76.0\n", "", 1},
       Updates{}},
      {"empty output with exit 1: the runner's error", {"", "", 1}, cv::unexpected(RuntimesError::Failed{""})},
      {"an error without status lines",
       {"", "error: could not download\n", 1},
       cv::unexpected(RuntimesError::Failed{"error: could not download"})},
      {"the same nightly number: the dates tell them apart",
       {nightly_update},
       Updates{{"nightly-x86_64-unknown-linux-gnu", "1.78.0-nightly 2024-02-01", "nightly-x86_64-unknown-linux-gnu",
                "1.78.0-nightly 2024-02-10"}}},
      {"lines about toolchains not installed, and broken ones",
       {"beta-x86_64-unknown-linux-gnu - Update available : 1.0.0 -> 1.1.0\n"
        "stable-x86_64-unknown-linux-gnu - Update available : 1.75.0 ->   \n"
        "stable-x86_64-unknown-linux-gnu - Update available  1.75.0 -> 1.76.0\n"
        "stable-x86_64-unknown-linux-gnu - Update available : 1.75.0 to 1.76.0\n"
        "stable-x86_64-unknown-linux-gnu - update AVAILABLE : 1.75.0 -> 1.76.0\n"},
       Updates{{"stable-x86_64-unknown-linux-gnu", "1.75.0", "stable-x86_64-unknown-linux-gnu", "1.76.0"}}},
  };
  for (const auto& c : cases) {
    write_fake_manager(home / "bin/rustup", c.transcript, {"CARGO_HOME"});
    JobControl control;
    std::vector<std::string> seen;
    const auto answer = rustup.check_updates(CommandRunner(control, [&](std::string_view l) { seen.emplace_back(l); }));
    // The outer optional is separate from the Result inside it: it must be filled even where the
    // check fails, and the error is then compared through the Result.
    ASSERT_TRUE(answer.has_value()) << c.name;
    EXPECT_EQ(*answer, c.answer) << c.name;
    // Parsing the output must not keep it from the caller: lines are seen exactly when the fake
    // printed something on either stream.
    EXPECT_EQ(seen.empty(), c.transcript.out.empty() && c.transcript.err.empty())
        << "the caller's callback: " << c.name;
  }
  // The log starts with the arguments and ends with the variable the fake was told to record,
  // which shows that the install's env reached the process.
  EXPECT_EQ(log_lines(home / "bin/rustup").back(), "CARGO_HOME=/c");
  EXPECT_EQ(log_lines(home / "bin/rustup").front(), "argv [check]");
}

}  // namespace
}  // namespace cv::runtimes
