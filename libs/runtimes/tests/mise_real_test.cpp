// The mise back end driving the real mise (the npm package scripts/setup
// installs) against a mirror on loopback that the test serves, through a
// new terminal's environment read from a real bash.
#include <gtest/gtest.h>
#include <signal.h>

#include <mutex>
#include <thread>

#include "cv/runtimes/available.hpp"
#include "cv/runtimes/output_text.hpp"
#include "cv/runtimes/state.hpp"
#include "cv/testing/http_mirror.hpp"
#include "cv/testing/scoped_env.hpp"
#include "fake_home.hpp"
#include "mise.hpp"

namespace cv::runtimes {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::TempHome;
using testing::write_text;

// A machine with the real mise in ~/.local/bin, node 22.2.0 and 20.11.0 on
// the mirror and 23.0.0 whose download takes about 40 s; .bashrc names the
// mirror, as a user behind a mirror has it.
struct MiseMachine {
  TempHome home;
  cv::testing::ScopedEnv env;
  std::unique_ptr<cv::testing::LoopbackHttpServer> mirror;
  std::shared_ptr<RuntimesState> state;

  fs::path installs() const { return home / ".local/share/mise/installs/node"; }

  void set_up() {
    ASSERT_TRUE(fs::exists(CV_TEST_MISE)) << CV_TEST_MISE << " is missing: run scripts/setup";
    auto started = cv::testing::LoopbackHttpServer::start();
    ASSERT_TRUE(started) << started.error();
    mirror = std::move(*started);
    write_text(home / "build/node-v22.2.0-linux-x64/bin/node", "#!/bin/sh\necho v22.2.0\n");
    JobControl control;
    const auto packed = run_tool(control,
                                 tool_command("/bin/sh", {"-c",
                                                          "cd \"$1\" && chmod +x node-v22.2.0-linux-x64/bin/node && "
                                                          "tar czf node.tar.gz node-v22.2.0-linux-x64",
                                                          "sh", (home / "build").string()}),
                                 {});
    ASSERT_TRUE(packed) << packed.error().debug();
    mirror->serve("/index.json", R"([{"version":"v23.0.0","date":"2024-10-15","files":["linux-x64"],"lts":false},)"
                                 R"({"version":"v22.2.0","date":"2024-05-15","files":["linux-x64"],"lts":false},)"
                                 R"({"version":"v20.11.0","date":"2024-01-09","files":["linux-x64"],"lts":"Iron"}])");
    mirror->serve("/v22.2.0/node-v22.2.0-linux-x64.tar.gz", read_text(home / "build/node.tar.gz"));
    mirror->serve_slowly("/v23.0.0/node-v23.0.0-linux-x64.tar.gz", 25'200'000);
    write_text(home / ".bashrc", "export MISE_NODE_MIRROR_URL='" + mirror->base_address() +
                                     "/'\nexport MISE_USE_VERSIONS_HOST=false MISE_NODE_VERIFY=false\n");
    fs::create_directories(home / ".local/bin");
    fs::create_symlink(CV_TEST_MISE, home / ".local/bin/mise");
    env.set("HOME", home.path.string());
    env.set("SHELL", "/usr/bin/bash");
    env.set("PATH", "/usr/bin:/bin");
    for (const char* name :
         {"ZDOTDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "MISE_DATA_DIR",
          "MISE_CONFIG_DIR", "MISE_CACHE_DIR", "MISE_STATE_DIR", "MISE_GLOBAL_CONFIG_FILE", "MISE_NODE_MIRROR_URL"})
      env.set(name, std::nullopt);
    RuntimesServices services;
    services.detect = [probe = terminal_probe(cv::process_env())] {
      return detect_system(cv::process_env(), probe, back_end_detectors());
    };
    services.now_ms = [] { return std::int64_t{1}; };
    state = runtimes_state_new(std::move(services));
  }

  std::vector<std::string> installed_ids() {
    const auto system = rescan_runtimes(*state);
    std::vector<std::string> ids;
    for (const auto& card : list_runtimes(*system))
      if (card.id == "node")
        for (const auto& v : card.installed) ids.push_back(v.id);
    return ids;
  }

  // The install of 23.0.0 on a thread of its own; `interrupt` runs once mise has said how far its
  // download is (every 3 s). Its folder says nothing of that: a cancelled install leaves it, and on
  // a busy machine a kill that came with the folder alone once left mise listing the version as
  // installed. The lines mise printed go to `lines` when asked for.
  Result<std::string> interrupted_install(const std::function<void(std::uint32_t pid)>& interrupt,
                                          std::vector<std::string>* lines = nullptr) {
    auto command = runtimes_system(*state, false)->command("node", JobAction::Install, "23.0.0");
    if (!command) return cv::unexpected(command.error());
    Result<std::string> outcome;
    std::mutex mutex;
    bool counted = false;
    std::thread job([&] {
      outcome = run_job_command(*state->job_control, *command, [&](std::string_view line) {
        std::lock_guard lock(mutex);
        if (lines) lines->emplace_back(line);
        counted = counted || parse_byte_progress(line).has_value();
      });
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex);
        if (counted && state->job_control->pid.load() != 0) break;
      }
      std::this_thread::sleep_for(50ms);
    }
    interrupt(state->job_control->pid.load());
    job.join();
    return outcome;
  }
};

TEST(MiseForReal, AnInterruptedInstallLeavesNoVersionBehindAndCanBeInstalledAgain) {
  MiseMachine machine;
  machine.set_up();
  if (::testing::Test::HasFatalFailure()) return;

  // The mirror from .bashrc reaches the listing and the install.
  const auto listed = available_versions_cached(*machine.state, "node");
  ASSERT_TRUE(listed) << listed.error().debug();
  std::vector<std::string> ids;
  for (const auto& v : listed->versions) ids.push_back(v.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"23.0.0", "22.2.0", "20.11.0"}));
  const auto install = runtimes_system(*machine.state, false)->command("node", JobAction::Install, "22.2.0");
  ASSERT_TRUE(install);
  const auto installed = run_job_command(*machine.state->job_control, *install, {});
  ASSERT_TRUE(installed) << installed.error().debug();
  EXPECT_EQ(machine.installed_ids(), std::vector<std::string>{"22.2.0"});

  std::vector<std::string> lines;
  const auto cancelled = machine.interrupted_install([&](std::uint32_t) { cancel_job(*machine.state->job_control); },
                                                     &lines);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is<RuntimesError::Cancelled>()) << cancelled.error().debug();
  // mise says how many bytes of the download have come, which is how far the job is.
  std::optional<float> progress;
  for (const auto& line : lines)
    if (const auto done = parse_byte_progress(line)) progress = done;
  ASSERT_TRUE(progress) << ::testing::PrintToString(lines);
  EXPECT_GT(*progress, 0.0f);
  EXPECT_LT(*progress, 100.0f);
  // mise left its folder; it is no installed version.
  EXPECT_TRUE(fs::exists(machine.installs() / "23.0.0"));
  EXPECT_EQ(machine.installed_ids(), std::vector<std::string>{"22.2.0"});
  clear_version_caches(*machine.state);
  const auto again = available_versions_cached(*machine.state, "node");
  ASSERT_TRUE(again) << again.error().debug();
  ASSERT_FALSE(again->versions.empty());
  EXPECT_EQ(again->versions[0].id, "23.0.0");
  EXPECT_FALSE(again->versions[0].installed);

  const auto killed = machine.interrupted_install([](std::uint32_t pid) { ::kill(-static_cast<pid_t>(pid), SIGKILL); });
  ASSERT_FALSE(killed);
  // Said as what it was, not as the progress line mise printed last.
  EXPECT_EQ(killed.error(),
            RuntimesError(RuntimesError::Failed{
                (machine.home / ".local/bin/mise").string() + " was ended from outside (SIGKILL)", "SIGKILL"}));
  EXPECT_EQ(machine.installed_ids(), std::vector<std::string>{"22.2.0"});
}

TEST(MiseForReal, ALinkedVersionIsListedAndMarkedAndTheHintFollowsHowMiseIsSetUp) {
  MiseMachine machine;
  machine.set_up();
  if (::testing::Test::HasFatalFailure()) return;
  write_text(machine.home / "own-node/bin/node", "#!/bin/sh\necho v19.0.0\n");
  fs::permissions(machine.home / "own-node/bin/node", fs::perms::owner_all);
  JobControl control;
  const auto system = rescan_runtimes(*machine.state);
  const Mise* mise = nullptr;
  for (const auto& m : system->managers)
    if (m->name() == "mise" && m->lang() == "node") mise = dynamic_cast<const Mise*>(m.get());
  ASSERT_NE(mise, nullptr);
  const auto linked = run_tool(
      control,
      with_env(manager_command(mise->install().program, {"link", "node@19.0.0", (machine.home / "own-node").string()}),
               "HOME", machine.home.path.string()),
      {});
  ASSERT_TRUE(linked) << linked.error().debug();

  struct Case {
    const char* name;
    const char* shell;
    std::string rc;
    std::optional<std::string> switches;
  };
  const std::string mirror = read_text(machine.home / ".bashrc");
  const Case cases[] = {
      {"mise not set up in the shell", "bash", mirror, std::nullopt},
      {"mise's shims on PATH", "bash", mirror + "export PATH=\"$HOME/.local/share/mise/shims:$PATH\"\n", "command"},
      {"mise activated", "bash", mirror + "eval \"$(\"$HOME/.local/bin/mise\" activate bash)\"\n", "prompt"},
      {"mise activated in zsh", "zsh", mirror + "eval \"$(\"$HOME/.local/bin/mise\" activate zsh)\"\n", "prompt"},
      {"zsh without it", "zsh", mirror, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    machine.env.set("SHELL", std::string("/usr/bin/") + c.shell);
    write_text(machine.home / (std::string(".") + c.shell + "rc"), c.rc);
    const auto now = rescan_runtimes(*machine.state);
    std::optional<records::Runtime> node;
    for (auto& card : list_runtimes(*now))
      if (card.id == "node") node = card;
    ASSERT_TRUE(node);
    std::vector<std::string> rows;
    for (const auto& v : node->installed) rows.push_back(v.id + (v.linked ? " linked" : ""));
    EXPECT_EQ(rows, std::vector<std::string>{"19.0.0 linked"});
    EXPECT_EQ(node->switches, c.switches);
  }
}

TEST(MiseForReal, AListingThatHangsIsStoppedByItsCancel) {
  MiseMachine machine;
  machine.set_up();
  if (::testing::Test::HasFatalFailure()) return;
  // A mirror that takes a minute to say which versions it has.
  machine.mirror->serve_slowly("/slow/index.json", 40'000'000);
  write_text(machine.home / ".bashrc", "export MISE_NODE_MIRROR_URL='" + machine.mirror->base_address() +
                                           "/slow/'\nexport MISE_USE_VERSIONS_HOST=false MISE_NODE_VERIFY=false\n");
  (void)rescan_runtimes(*machine.state);
  Result<records::VersionsList> listed = records::VersionsList{};
  std::thread listing([&] { listed = available_versions_cached(*machine.state, "node"); });
  // Cancelled while mise waits on the mirror, not before it started.
  const auto started = std::chrono::steady_clock::now();
  while (machine.mirror->requests_of("/slow/index.json") == 0 && std::chrono::steady_clock::now() - started < 30s)
    std::this_thread::sleep_for(10ms);
  EXPECT_GT(machine.mirror->requests_of("/slow/index.json"), 0u) << "mise never asked the mirror";
  const auto asked = std::chrono::steady_clock::now();
  cancel_listing(*machine.state, "node");
  listing.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 6s);
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().is<RuntimesError::Cancelled>()) << listed.error().debug();
  // A listing asked for afterwards is no cancelled one.
  machine.mirror->serve("/slow/index.json",
                        R"([{"version":"v22.2.0","date":"2024-05-15","files":["linux-x64"],"lts":false}])");
  const auto again = available_versions_cached(*machine.state, "node");
  ASSERT_TRUE(again) << again.error().debug();
}

}  // namespace
}  // namespace cv::runtimes
