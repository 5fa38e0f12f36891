/*
 * Checks how the versions a manager can download are set against the installed ones: available_for
 * marks and labels the listing, and updates_from_available picks the updates to suggest. The tests
 * put a scripted manager into a System, so the lists are fixed and no real version manager is
 * needed. Only the error test starts a process, a small shell script.
 */
#include "cv/runtimes/available.hpp"

#include <gtest/gtest.h>

#include "fake_manager.hpp"

namespace cv::runtimes {
namespace {

using records::AvailableVersion;
using records::InstalledVersion;
using testing::fake;
using testing::ManagerScript;

// The System holds this one manager and nothing else, so any language but the script's has no
// manager.
std::shared_ptr<System> system_with(ManagerScript script) {
  auto system = std::make_shared<System>();
  system->managers.push_back(fake(std::move(script)));
  return system;
}

InstalledVersion installed(std::string id, std::string version) {
  return {std::move(id), std::move(version), "", 0, false};
}

// Ids and versions are matched separately, and either match marks a record as installed. The first
// record comes with "junk" and true and must leave with "22" and false, which shows that both
// fields are worked out anew.
TEST(AvailableFor, MarksInstalledVersionsAndSetsTheirLinesInTheListingsOrder) {
  const auto system = system_with({
      .name = "nvm",
      .lang = "node",
      .installed = {installed("20.11.1", "20.11.1"), installed("lts-iron", "18.19.0")},
      .available = [](const CommandRunner&) -> Result<std::vector<AvailableVersion>> {
        // What the back end puts into `line` and `installed` does not count.
        return std::vector<AvailableVersion>{{"v22.1.0", "v22.1.0", std::nullopt, "junk", true},
                                             {"v20.11.1", "v20.11.1", std::nullopt, "", false},
                                             {"lts-iron", "18.20.0", std::nullopt, "", false},
                                             {"v18.19.0", "vv18.19.0", "pre-release", "", false}};
      },
  });
  JobControl control;
  const auto listed = available_for(*system, "node", CommandRunner(control));
  ASSERT_TRUE(listed) << listed.error().debug();
  struct Row {
    const char* id;
    const char* line;
    bool installed;
  };
  const Row expected[] = {
      {"v22.1.0", "22", false},
      {"v20.11.1", "20", true},  // the same version once the 'v' is dropped
      {"lts-iron", "18", true},  // the same id
      {"v18.19.0", "18", true},  // every leading 'v' is dropped
  };
  // An assertion that ends the test, because the loop below indexes expected by the size of the
  // listing.
  ASSERT_EQ(listed->size(), std::size(expected));
  for (std::size_t i = 0; i < listed->size(); ++i) {
    EXPECT_EQ((*listed)[i].id, expected[i].id);
    EXPECT_EQ((*listed)[i].line, expected[i].line) << expected[i].id;
    EXPECT_EQ((*listed)[i].installed, expected[i].installed) << expected[i].id;
  }
  // The tag is the back end's own and passes through unchanged.
  EXPECT_EQ((*listed)[3].tag, "pre-release");
}

TEST(AvailableFor, PassesTheListingsErrorOnAndRefusesALanguageWithoutManager) {
  const auto system = system_with({
      .name = "nvm",
      .lang = "node",
      .available = [](const CommandRunner& runner) -> Result<std::vector<AvailableVersion>> {
        // A real run that fails with two lines on standard error, so the test covers the way from
        // the process to the error the caller sees.
        auto ran = runner.run(tool_command("/bin/sh", {"-c", "echo one >&2; echo two >&2; exit 3"}));
        if (!ran) return cv::unexpected(std::move(ran.error()));
        return std::vector<AvailableVersion>{};
      },
  });
  JobControl control;
  const auto failed = available_for(*system, "node", CommandRunner(control));
  ASSERT_FALSE(failed);
  // Both lines are kept and the last line end is gone; the exit code 3 does not show in the
  // message.
  EXPECT_EQ(failed.error(), RuntimesError(RuntimesError::Failed{"one\ntwo"}));

  // The language is known by its display name, Ruby, even though no manager serves it.
  const auto none = available_for(*system, "ruby", CommandRunner(control));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            RuntimesError(RuntimesError::Unsupported{
                "no supported version manager for ruby on this computer", Refusal::NoManager, {{"name", "Ruby"}}}));
}

TEST(UpdatesFromAvailable, OffersTheNewestOfTheLineToTheNewestInstalledOfIt) {
  struct Case {
    const char* name;
    const char* lang;
    std::vector<InstalledVersion> installed;
    std::vector<AvailableVersion> available;
    std::vector<UpdateSuggestion> expected;
  };
  // The line stays empty here, so the suggestions have to come from the version text and cannot
  // depend on available_for having run before.
  const auto av = [](const char* id, const char* version, std::optional<std::string> tag = std::nullopt) {
    return AvailableVersion{id, version, std::move(tag), "", false};
  };
  // The lines follow release_line: one component for node, two for python, none for rust. In the
  // tie, the two 3.12.4 records are separated by 3.12.2, so the later one has to win by comparison
  // and not by its place next to the other. The last case lists 3.12 before 3.11 as available, yet
  // the suggestions keep the installed order.
  const Case cases[] = {
      {"node: 20.11.0 is left to 20.12.1, 22.1.0 lies in another line",
       "node",
       {installed("20.11.0", "20.11.0"), installed("20.12.1", "20.12.1")},
       {av("22.1.0", "22.1.0"), av("20.12.2", "20.12.2")},
       {{"20.12.1", "20.12.1", "20.12.2", "20.12.2"}}},
      {"a pre-release is never offered",
       "node",
       {installed("20.12.1", "20.12.1")},
       {av("20.13.0-rc.1", "20.13.0-rc.1", "pre-release"), av("20.12.2", "20.12.2")},
       {{"20.12.1", "20.12.1", "20.12.2", "20.12.2"}}},
      {"nothing newer than what is installed", "python", {installed("3.12.4", "3.12.4")}, {av("3.12.4", "3.12.4")}, {}},
      {"of equal versions the later in the list wins",
       "python",
       {installed("cpython-3.12.1", "3.12.1")},
       {av("cpython-3.12.4-a", "3.12.4"), av("cpython-3.12.2", "3.12.2"), av("cpython-3.12.4-b", "3.12.4")},
       {{"cpython-3.12.1", "3.12.1", "cpython-3.12.4-b", "3.12.4"}}},
      {"rust has no release lines", "rust", {installed("1.70.0", "1.70.0")}, {av("1.80.0", "1.80.0")}, {}},
      {"one suggestion per line, in the installed order",
       "python",
       {installed("3.11.2", "3.11.2"), installed("3.12.0", "3.12.0")},
       {av("3.12.5", "3.12.5"), av("3.11.9", "3.11.9")},
       {{"3.11.2", "3.11.2", "3.11.9", "3.11.9"}, {"3.12.0", "3.12.0", "3.12.5", "3.12.5"}}},
  };
  for (const auto& c : cases) {
    // Built anew for each case, as language and installed list are part of the script.
    const auto system = system_with({.name = "m", .lang = c.lang, .installed = c.installed});
    EXPECT_EQ(updates_from_available(*system, c.lang, c.available), c.expected) << c.name;
  }
  // The available 1.22.1 would be of use to a go manager, but only node has one here.
  const auto system = system_with({.name = "m", .lang = "node", .installed = {installed("20.1.0", "20.1.0")}});
  EXPECT_TRUE(updates_from_available(*system, "go", {av("1.22.1", "1.22.1")}).empty()) << "no manager, no suggestion";
}

}  // namespace
}  // namespace cv::runtimes
