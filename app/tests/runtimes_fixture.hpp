// The versions tab on a started program: a machine whose version managers
// run real sh scripts through the real runner, in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "app_fixture.hpp"
#include "cv/json/codec.hpp"
#include "cv/runtimes/manager.hpp"
#include "cv/runtimes/state.hpp"
#include "cv/testing/temp_dir.hpp"

namespace cv::app::test {

// A script gets the action as $0, the version as $1 and the test's folder as
// $2; a version without a script of its own leaves "<action>-<version>" there.
inline const std::map<std::string, std::string, std::less<>> kJobScripts = {
    {"1.0.0", R"(echo "Downloading $1"; sleep 0.05; echo "##########      50%"; sleep 0.05; echo "Installed $1")"},
    {"6.6.6", R"(for i in 1 2 3 4 5 6 7 8 9 10; do echo "line $i"; done; exit 1)"},
    {"9.9.9", R"(echo $$ > "$2/pid"; echo started; exec sleep 30)"},
    {"7.0.0", R"(for i in 1 2 3 4 5 6 7 8; do echo "step $i"; while [ ! -e "$2/go.$i" ]; do sleep 0.005; done; done)"},
};

struct ScriptedLanguage {
  std::string name;
  std::string lang;
  std::vector<records::InstalledVersion> installed{};
  std::optional<std::string> default_id{};
  // The listing's versions; none: the listing fails.
  std::optional<std::vector<std::string>> available = std::vector<std::string>{};
  bool free_input = false;
  // The manager's own update check; none: it has none.
  std::optional<std::vector<runtimes::UpdateSuggestion>> updates{};
  // The folders its programs need on PATH.
  std::vector<std::filesystem::path> path_dirs{};
};

class ScriptedManager final : public runtimes::VersionManager {
 public:
  ScriptedManager(ScriptedLanguage s, std::filesystem::path folder, std::shared_ptr<std::atomic<int>> listings)
      : s_(std::move(s)), folder_(std::move(folder)), listings_(std::move(listings)) {}
  std::string name() const override { return s_.name; }
  std::string lang() const override { return s_.lang; }
  std::optional<std::string> version() const override { return "0.1"; }
  std::vector<records::InstalledVersion> installed() const override { return s_.installed; }
  std::optional<std::string> default_version(const std::vector<records::InstalledVersion>&) const override {
    return s_.default_id;
  }
  runtimes::Result<std::vector<records::AvailableVersion>> available(
      const runtimes::CommandRunner& runner) const override {
    ++*listings_;
    if (!s_.available) {
      auto failed = runner.run(runtimes::tool_command("/bin/sh", {"-c", "echo listing failed; exit 2"}));
      if (failed) return cv::unexpected(runtimes::RuntimesError::Failed{"the listing did not fail"});
      return cv::unexpected(failed.error());
    }
    std::vector<records::AvailableVersion> out;
    for (const auto& v : *s_.available) out.push_back({v, v, std::nullopt, "", false});
    return out;
  }
  runtimes::ToolCommand command(runtimes::JobAction action, std::string_view version) const override {
    const auto it = kJobScripts.find(version);
    const std::string script = it != kJobScripts.end() ? it->second : R"(echo "$0 $1"; : > "$2/$0-$1")";
    return runtimes::tool_command("/bin/sh", {"-c", script, std::string(runtimes::job_action_name(action)),
                                              std::string(version), folder_.string()});
  }
  std::string project_file() const override { return ".pin"; }
  std::string project_content(std::string_view v) const override { return std::string(v); }
  bool owns(std::string_view) const override { return false; }
  bool on_path(const runtimes::ProbeEnv&) const override { return false; }
  std::vector<std::string> rc_lines() const override { return {}; }
  std::vector<std::filesystem::path> path_dirs() const override { return s_.path_dirs; }
  bool free_input() const override { return s_.free_input; }
  std::optional<runtimes::Result<std::vector<runtimes::UpdateSuggestion>>> check_updates(
      const runtimes::CommandRunner&) const override {
    if (!s_.updates) return std::nullopt;
    return *s_.updates;
  }

 private:
  ScriptedLanguage s_;
  std::filesystem::path folder_;
  std::shared_ptr<std::atomic<int>> listings_;
};

inline records::InstalledVersion installed_version(std::string id) { return {id, id, "/v/" + id, 0, false}; }

class RuntimesFixture : public AppFixture {
 protected:
  RuntimesFixture() {
    std::filesystem::create_directories(home());
    runtimes_detect = [this] {
      ++detections;
      auto system = std::make_shared<runtimes::System>();
      system->probe.home = home();
      system->probe.shell = shell_name;
      for (const auto& l : languages)
        system->managers.push_back(std::make_unique<ScriptedManager>(l, folder.path(), listings));
      return std::shared_ptr<const runtimes::System>(std::move(system));
    };
  }
  ~RuntimesFixture() override { stop_runtimes_jobs(state_of<RuntimesModuleState>().jobs); }

  std::string shell_name = "bash";  // of the detected machine

  std::optional<records::RuntimeJob> job() { return runtimes::job_snapshot(*state_of<RuntimesModuleState>().library); }

  // Waits until `done` holds, at most 10 s.
  template <class F>
  bool wait_until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // The events of the versions tab, "<event> <payload>", once the job has
  // sent "runtimes://changed" `jobs` times.
  std::vector<std::string> events_after(int jobs = 1) {
    std::vector<std::string> out;
    EXPECT_TRUE(wait_until([&] {
      out.clear();
      int changed = 0;
      for (const auto& e : shell.emitted()) {
        if (!e.event.starts_with("runtimes://")) continue;
        out.push_back(e.event + " " + e.payload);
        changed += e.event == "runtimes://changed";
      }
      return changed >= jobs;
    }));
    return out;
  }
  bool exists(const std::string& name) { return std::filesystem::exists(folder / name); }
  // The machine's home folder, inside the test's own.
  std::filesystem::path home() const { return folder.path() / "home"; }

  // Languages in detection order; node by default, with 2.0.0 its default.
  std::vector<ScriptedLanguage> languages = {
      {"nvm", "node", {installed_version("2.0.0"), installed_version("1.0.0")}, "2.0.0", std::vector<std::string>{}}};
  cv::testing::TempDir folder;
  std::atomic<int> detections = 0;
  std::shared_ptr<std::atomic<int>> listings = std::make_shared<std::atomic<int>>(0);
};

// The job record as the pages receive it, with the start time the fixture's wall clock gives.
inline std::string job_json(std::string_view lang, std::string_view action, std::string_view version, bool running,
                            std::string_view percent, std::string_view line, std::string_view error, bool cancelled,
                            std::string_view from = "null", std::string_view signal = "null",
                            std::string_view reason = "null") {
  return std::string(R"({"lang":")") + std::string(lang) + R"(","action":")" + std::string(action) +
         R"(","version":")" + std::string(version) + R"(","running":)" + (running ? "true" : "false") +
         R"(,"percent":)" + std::string(percent) + R"(,"line":)" + json::to_json(std::string(line)) + R"(,"error":)" +
         std::string(error) + R"(,"cancelled":)" + (cancelled ? "true" : "false") + R"(,"startedAt":)" +
         std::to_string(kNowMs) + R"(,"from":)" + std::string(from) + R"(,"signal":)" + std::string(signal) +
         R"(,"reason":)" + std::string(reason) + "}";
}

}  // namespace cv::app::test
