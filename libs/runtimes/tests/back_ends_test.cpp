// The four back ends together, as detection finds them in one home folder.
#include <gtest/gtest.h>

#include "cv/runtimes/system.hpp"
#include "manager_fixture.hpp"

namespace cv::runtimes {
namespace {

namespace fs = std::filesystem;

using testing::build_manager_home;
using testing::TempHome;

// Runs detection over a prepared home folder and checks two things that depend on each other: the
// order of the managers, and the card of each language, which shows the first manager serving it.
// Node, python and rust therefore show nvm, rustup and uv although mise offers them as well.
TEST(BackEnds, DetectionKeepsTheirOrderAndTheCardsUseThem) {
  TempHome home;
  const ProbeEnv found = build_manager_home(home.path);
  // Hands back the prepared probe result whatever shell it is asked to start, so the start-up
  // files of the machine play no part.
  const ProbeRunner probe = [&](const std::filesystem::path&, const std::string&) { return found; };
  // Answers for HOME and SHELL alone; other variables count as unset, even if the machine running
  // the test has them.
  const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home.path.string();
    if (name == "SHELL") return "/bin/bash";
    return std::nullopt;
  };
  const auto system = detect_system(env, probe, back_end_detectors());
  std::vector<std::string> order;
  // mise appears once per language, as one manager object serves one language.
  for (const auto& m : system->managers) order.push_back(m->name() + ":" + m->lang());
  EXPECT_EQ(order,
            (std::vector<std::string>{"nvm:node", "rustup:rust", "uv:python", "mise:node", "mise:python", "mise:rust",
                                      "mise:go", "mise:java", "mise:ruby", "mise:deno", "mise:bun", "mise:php"}));
  EXPECT_TRUE(system->mise_present);

  // language, manager, its version, default, installed, issue
  std::vector<std::string> cards;
  // Flattens a card to one line, with "-" for an absent value, so that a mismatch shows the whole
  // card.
  for (const auto& card : list_runtimes(*system)) {
    std::string installed;
    for (const auto& v : card.installed) installed += (installed.empty() ? "" : ",") + v.id;
    cards.push_back(card.id + " " + card.manager.value_or("-") + " " + card.manager_version.value_or("-") + " " +
                    card.default_version.value_or("-") + " [" + installed + "] " +
                    (card.issue ? card.issue->kind : "-"));
  }
  // Installed versions are listed newest first. A language mise could serve but has nothing
  // installed for still gets a card, with an empty list.
  EXPECT_EQ(cards, (std::vector<std::string>{
                       "node nvm 0.39.7 v20.2.0 [v20.2.0,v20.1.0,v20.0.0] other",
                       "python uv 0.4.18 cpython-3.12.4-linux-x86_64-gnu "
                       "[cpython-3.12.4-linux-x86_64-gnu,cpython-3.11.9-linux-x86_64-gnu] -",
                       "rust rustup 1.27.1 stable-x86_64-unknown-linux-gnu "
                       "[stable-x86_64-unknown-linux-gnu,nightly-x86_64-unknown-linux-gnu] -",
                       "go mise - 1.22.5 [1.22.5,1.21.0] not_loaded",
                       "java mise - - [] -",
                       "ruby mise - - [] -",
                       "deno mise - - [] -",
                       "bun mise - - [] -",
                       "php mise - - [] -",
                   }));
}

}  // namespace
}  // namespace cv::runtimes
