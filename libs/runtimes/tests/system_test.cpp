/*
 * Checks how a system is detected and how a language's card is derived from it. Detection takes an
 * environment lookup, a probe and an ordered list of detectors; the tests pass lambdas for these,
 * except for one that runs sh_probe. The card tests skip detection: they fill a System by hand
 * with fake managers and compare the card's whole JSON, so a change in one field or in the key
 * order shows up. The remaining tests cover which manager a language gets, how its update check is
 * passed on and how paths below home are displayed.
 */
#include "cv/runtimes/system.hpp"
#include "cv/runtimes/probe_script.hpp"

#include <gtest/gtest.h>

#include <map>

#include "cv/json/codec.hpp"
#include "fake_manager.hpp"

namespace cv::runtimes {
namespace {

using testing::fake;
using testing::ManagerScript;

using Env = std::map<std::string, std::string>;

// Turns a map into the lookup that detect_system expects. A variable missing from the map gives
// nullopt, while one set to "" gives an empty string; the cases with an empty HOME depend on that
// difference.
EnvLookup lookup(Env env) {
  return [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
    const auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

// USERPROFILE counts only when HOME is not set at all: an empty HOME gives "/" even with
// USERPROFILE at "/u". The shell is the last named part of SHELL, so "/usr/bin/zsh" gives "zsh"
// and "/bin/fish/" gives "fish" in spite of the trailing slash. A missing or empty SHELL gives an
// empty name.
TEST(DetectSystem, HomeAndShellComeFromTheEnvironment) {
  struct Case {
    const char* name;
    Env env;
    const char* home;
    const char* shell;
  };
  const Case cases[] = {
      {"HOME and a zsh user", {{"HOME", "/home/a"}, {"SHELL", "/usr/bin/zsh"}}, "/home/a", "zsh"},
      {"an empty HOME does not fall back", {{"HOME", ""}, {"USERPROFILE", "/u"}}, "/", ""},
      {"USERPROFILE when HOME is not set", {{"USERPROFILE", "/u"}, {"SHELL", "bash"}}, "/u", "bash"},
      {"an empty USERPROFILE", {{"USERPROFILE", ""}}, "/", ""},
      {"neither", {}, "/", ""},
      {"a shell path with a trailing slash", {{"HOME", "/h"}, {"SHELL", "/bin/fish/"}}, "/h", "fish"},
      {"an empty SHELL", {{"HOME", "/h"}, {"SHELL", ""}}, "/h", ""},
  };
  for (const auto& c : cases) {
    std::string probed_home, probed_shell;
    // Records what it is called with and returns a blank ProbeEnv. The home and shell found in the
    // system afterwards must therefore have been filled in by detect_system, not by the probe.
    const ProbeRunner probe = [&](const std::filesystem::path& home, const std::string& shell) {
      probed_home = home.string();
      probed_shell = shell;
      return ProbeEnv{};
    };
    const auto system = detect_system(lookup(c.env), probe, {});
    EXPECT_EQ(system->home(), std::filesystem::path(c.home)) << c.name;
    EXPECT_EQ(system->shell(), c.shell) << c.name;
    // The probe has to get the resolved values, such as "/" for an empty HOME, and not the raw
    // variables.
    EXPECT_EQ(probed_home, c.home) << c.name;
    EXPECT_EQ(probed_shell, c.shell) << c.name;
  }
}

// The probe here leaves home blank, yet the detectors report "/home/a". So detect_system has to
// fill in home before it calls the first detector, or a detector that looks below the home folder
// would search in the wrong place.
TEST(DetectSystem, DetectorsSeeTheProbeAndTheirManagersKeepTheirOrder) {
  const ProbeRunner probe = [](const std::filesystem::path&, const std::string&) {
    ProbeEnv p;
    p.path = {"/usr/bin"};
    p.tools["node"] = {"/usr/bin/node", "v18.19.0"};
    return p;
  };
  std::vector<std::string> seen;
  // Builds a detector that notes what it saw and returns one manager. The name and language are
  // copied into it, because the detector outlives this call; only seen is shared by reference. It
  // looks up node with at, which throws if the probe's tools were not passed on.
  const auto one = [&seen](std::string name, std::string lang) -> BackEndDetector {
    return [&seen, name, lang](const ProbeEnv& p) {
      seen.push_back(name + " saw " + p.home.string() + " " + p.tools.at("node").path);
      ManagerList found;
      found.push_back(fake({.name = name, .lang = lang}));
      return found;
    };
  };
  // A detector that finds nothing returns an empty list. Placed between two others, it shows that
  // this neither ends the search nor leaves a gap among the managers.
  const BackEndDetector absent = [](const ProbeEnv&) { return ManagerList{}; };
  // One detector may return many managers: this one gives a manager for each entry of kLanguages,
  // in table order.
  const BackEndDetector mise = [](const ProbeEnv&) {
    ManagerList found;
    for (const auto& l : kLanguages) found.push_back(fake({.name = "mise", .lang = std::string(l.id)}));
    return found;
  };

  const std::vector<BackEndDetector> without_mise = {one("nvm", "node"), absent, one("uv", "python")};
  const auto plain = detect_system(lookup({{"HOME", "/home/a"}}), probe, without_mise);
  EXPECT_EQ(seen, (std::vector<std::string>{"nvm saw /home/a /usr/bin/node", "uv saw /home/a /usr/bin/node"}));
  // The flag follows from what the detectors returned: nvm and uv alone leave it false, and adding
  // the mise detector to the same list turns it true.
  EXPECT_FALSE(plain->mise_present);
  EXPECT_EQ(plain->probe.path, (std::vector<std::string>{"/usr/bin"}));

  const std::vector<BackEndDetector> with_mise = {one("nvm", "node"), absent, one("uv", "python"), mise};
  const auto full = detect_system(lookup({{"HOME", "/home/a"}}), probe, with_mise);
  EXPECT_TRUE(full->mise_present);
  std::vector<std::string> order;
  for (const auto& m : full->managers) order.push_back(m->name() + ":" + m->lang());
  // Managers are joined in detector order, with the order inside each detector's list kept. This
  // decides more than display: node now has both nvm and mise, and manager_for takes the first one
  // when neither owns the program on PATH.
  EXPECT_EQ(order,
            (std::vector<std::string>{"nvm:node", "uv:python", "mise:node", "mise:python", "mise:rust", "mise:go",
                                      "mise:java", "mise:ruby", "mise:deno", "mise:bun", "mise:php"}));
}

TEST(DetectSystem, TheRealProbeFillsTheSnapshot) {
  // Runs the real probe without detectors, so what the system holds comes from the lookup and the
  // probe alone. The checks stay loose, since the folders on PATH differ between computers.
  const auto system = detect_system(lookup({{"HOME", "/home/a"}, {"SHELL", "/bin/bash"}}), sh_probe(), {});
  EXPECT_EQ(system->home(), std::filesystem::path("/home/a"));
  EXPECT_EQ(system->shell(), "bash");
  // There must be an entry for each name in kProbeVars, so the expected count follows the table
  // when a name is added.
  EXPECT_EQ(system->probe.vars.size(), kProbeVars.size());
  EXPECT_FALSE(system->probe.path.empty());
}

// The size is fixed at 1000 bytes and the last value is the linked flag, which appear in the cards
// as "bytes":1000 and "linked":false. Whether a version is the default is not stored here; the
// card works that out from the manager's default id.
records::InstalledVersion version(std::string id, std::string text, std::string path) {
  return {std::move(id), std::move(text), std::move(path), 1000, false};
}

struct CardCase {
  const char* name;
  const char* lang;
  std::map<std::string, ProbeBin> tools;
  std::vector<ManagerScript> managers;
  // Set by hand, since no detector runs for these cases. It may be true without a mise manager in
  // the list, as in the "go devel" case.
  bool mise_present;
  std::string card;  // as the pages get it
};

// Builds the system directly from the case, so that a card depends only on the tools, managers and
// flag given there. The language must be one that find_language knows, because the result is
// dereferenced unchecked.
std::string card_text(const CardCase& c) {
  System system;
  system.probe.home = "/home/a";
  system.probe.tools = c.tools;
  for (const auto& m : c.managers) system.managers.push_back(fake(m));
  system.mise_present = c.mise_present;
  const auto card = runtime_card(system, *find_language(c.lang));
  return card ? json::to_json(*card) : "none";
}

// Sets neither path_dirs nor on_path. An issue on its card thus has an empty fix list, and a
// foreign node on PATH is reported as not_loaded rather than shadowed.
ManagerScript nvm(std::vector<records::InstalledVersion> installed, std::optional<std::string> default_id) {
  return {.name = "nvm",
          .lang = "node",
          .version = "0.39.7",
          .installed = std::move(installed),
          .default_id = std::move(default_id),
          .owns_below = "/home/a/.nvm",
          .project_file = ".nvmrc"};
}

// Takes the language as an argument, because mise appears as a separate manager for each language.
// Its shims folder is what a not_loaded issue lists as the fix.
ManagerScript mise(std::string lang, std::vector<records::InstalledVersion> installed,
                   std::optional<std::string> default_id) {
  return {.name = "mise",
          .lang = std::move(lang),
          .version = "2024.5.3",
          .installed = std::move(installed),
          .default_id = std::move(default_id),
          .owns_below = "/home/a/.local/share/mise",
          .path_dirs = {"/home/a/.local/share/mise/shims"},
          .project_file = "mise.toml"};
}

// The on_path argument picks the issue when the default is not the program in use: true gives
// shadowed, false gives not_loaded. The id differs from the version text on purpose: the card's
// default shows the long id, while the issue's expected shows "3.12.4".
ManagerScript uv(bool on_path) {
  return {.name = "uv",
          .lang = "python",
          .version = "0.4.18",
          .installed = {version("cpython-3.12.4-linux-x86_64-gnu", "3.12.4", "/home/a/.local/share/uv/python/3.12")},
          .default_id = "cpython-3.12.4-linux-x86_64-gnu",
          .owns_below = "/home/a/.local/share/uv",
          .on_path = on_path,
          .path_dirs = {"/home/a/.local/bin"},
          .project_file = ".python-version"};
}

// The two settings of free_input are run with the same program and default, so the only thing that
// can turn the issue on or off is this flag.
ManagerScript rustup(bool free_input) {
  return {.name = "rustup",
          .lang = "rust",
          .version = "1.27.1",
          .installed = {version("stable-x86_64-unknown-linux-gnu", "1.80.0", "/home/a/.rustup/toolchains/stable")},
          .default_id = "stable-x86_64-unknown-linux-gnu",
          .owns_below = "/home/a/.cargo",
          .on_path = true,
          .path_dirs = {"/home/a/.cargo/bin"},
          .free_input = free_input,
          .project_file = "rust-toolchain.toml"};
}

// The start of nvm's installed entry, cut after the size so that each card adds its own isDefault.
// That value is true when the default is "v20.11.1" and false when it is "v18.0.0".
const std::string kNvmV20 =
    R"({"id":"v20.11.1","version":"20.11.1","path":"/home/a/.nvm/versions/node/v20.11.1","bytes":1000,)";

// The manager that owns the program on PATH is chosen, otherwise the first in the list. With node
// below mise's folder the card is mise's although nvm comes first; with /usr/bin/node, which
// nobody owns, it is nvm's. The active version is cut out of the program's output, so "Python
// 3.11.2" gives "3.11.2", while "go devel" has no version in it and is shown whole. A language is
// addable when it has neither a program nor an installed version, with or without a manager.
TEST(RuntimeCard, CardsFollowFromTheProgramOnPathAndTheManager) {
  // The id keeps the "v" and the version does not. The default is matched by id, while the issue's
  // expected text is the version "20.11.1".
  const std::vector<records::InstalledVersion> nvm_v20 = {
      version("v20.11.1", "20.11.1", "/home/a/.nvm/versions/node/v20.11.1")};
  const std::vector<records::InstalledVersion> mise_node = {
      version("20.11.0", "20.11.0", "/home/a/.local/share/mise/installs/node/20.11.0")};
  // An issue needs a default that is installed and does not match the program in use. If the
  // manager owns that program, the kind is "other", as with 18.0.0 against 20.11.1. If it does
  // not, or there is no program, the kind is shadowed when the manager's folders are on PATH and
  // not_loaded when they are not. "20.11" still matches 20.11.1, since the parts it has agree.
  // Free input drops the "other" issue: rustc 1.77.2 against 1.80.0 is reported only without it.
  const CardCase cases[] = {
      {"python3 wins over python; no manager and no mise",
       "python",
       {{"python", {"/usr/bin/python", "Python 2.7.18"}}, {"python3", {"/usr/bin/python3", "Python 3.11.2"}}},
       {},
       false,
       R"({"id":"python","name":"Python","manager":null,"managerVersion":null,)"
       R"("active":{"version":"3.11.2","path":"/usr/bin/python3","managed":false,"error":null,"exitStatus":null},"default":null,"installed":[],)"
       R"("issue":null,"freeInput":false,"projectFile":null,"installManager":null,"addable":false,"notices":[],"pathAdded":false,"switches":null})"},
      {"a program line without a version is shown whole",
       "go",
       {{"go", {"/usr/local/go/bin/go", "go devel"}}},
       {},
       true,
       R"({"id":"go","name":"Go","manager":null,"managerVersion":null,)"
       R"("active":{"version":"go devel","path":"/usr/local/go/bin/go","managed":false,"error":null,"exitStatus":null},"default":null,)"
       R"("installed":[],"issue":null,"freeInput":false,"projectFile":null,"installManager":null,"addable":false,"notices":[],"pathAdded":false,"switches":null})"},
      {"nothing at all: addable, but installing mise is not offered here",
       "go",
       {},
       {},
       false,
       R"({"id":"go","name":"Go","manager":null,"managerVersion":null,"active":null,"default":null,"installed":[],)"
       R"("issue":null,"freeInput":false,"projectFile":null,"installManager":null,"addable":true,"notices":[],"pathAdded":false,"switches":null})"},
      {"mise present with nothing installed: addable through it",
       "go",
       {},
       {mise("go", {}, std::nullopt)},
       true,
       R"({"id":"go","name":"Go","manager":"mise","managerVersion":"2024.5.3","active":null,"default":null,)"
       R"("installed":[],"issue":null,"freeInput":false,"projectFile":"mise.toml","installManager":null,)"
       R"("addable":true,"notices":[],"pathAdded":false,"switches":null})"},
      {"mise with a version installed and no default",
       "go",
       {},
       {mise("go", {version("1.22.5", "1.22.5", "/home/a/.local/share/mise/installs/go/1.22.5")}, std::nullopt)},
       true,
       R"({"id":"go","name":"Go","manager":"mise","managerVersion":"2024.5.3","active":null,"default":null,)"
       R"("installed":[{"id":"1.22.5","version":"1.22.5","path":"/home/a/.local/share/mise/installs/go/1.22.5",)"
       R"("bytes":1000,"isDefault":false,"linked":false}],"issue":null,"freeInput":false,"projectFile":"mise.toml",)"
       R"("installManager":null,"addable":false,"notices":[],"pathAdded":false,"switches":null})"},
      {"mise owns the node on PATH while nvm is present",
       "node",
       {{"node", {"/home/a/.local/share/mise/installs/node/20.11.0/bin/node", "v20.11.0"}}},
       {nvm(nvm_v20, "v20.11.1"), mise("node", mise_node, "20.11.0")},
       true,
       R"({"id":"node","name":"Node.js","manager":"mise","managerVersion":"2024.5.3",)"
       R"("active":{"version":"20.11.0","path":"/home/a/.local/share/mise/installs/node/20.11.0/bin/node",)"
       R"("managed":true,"error":null,"exitStatus":null},"default":"20.11.0","installed":[{"id":"20.11.0","version":"20.11.0",)"
       R"("path":"/home/a/.local/share/mise/installs/node/20.11.0","bytes":1000,"isDefault":true,"linked":false}],)"
       R"("issue":null,"freeInput":false,"projectFile":"mise.toml","installManager":null,"addable":false,"notices":[],"pathAdded":false,"switches":null})"},
      {"nobody owns the node on PATH: nvm, first in the list, and it is not loaded",
       "node",
       {{"node", {"/usr/bin/node", "v18.19.0"}}},
       {nvm(nvm_v20, "v20.11.1"), mise("node", mise_node, "20.11.0")},
       true,
       R"({"id":"node","name":"Node.js","manager":"nvm","managerVersion":"0.39.7",)"
       R"("active":{"version":"18.19.0","path":"/usr/bin/node","managed":false,"error":null,"exitStatus":null},"default":"v20.11.1",)"
       R"("installed":[)" +
           kNvmV20 +
           R"("isDefault":true,"linked":false}],"issue":{"kind":"not_loaded","expected":"20.11.1",)"
           R"("fix":[]},"freeInput":false,"projectFile":".nvmrc","installManager":null,"addable":false,"notices":[],"pathAdded":false,"switches":null})"},
      {"the manager's own program in another version than the default",
       "node",
       {{"node", {"/home/a/.nvm/versions/node/v18.0.0/bin/node", "v18.0.0"}}},
       {nvm(nvm_v20, "v20.11.1")},
       false,
       R"({"id":"node","name":"Node.js","manager":"nvm","managerVersion":"0.39.7",)"
       R"("active":{"version":"18.0.0","path":"/home/a/.nvm/versions/node/v18.0.0/bin/node","managed":true,"error":null,"exitStatus":null},)"
       R"("default":"v20.11.1","installed":[)" +
           kNvmV20 +
           R"("isDefault":true,"linked":false}],"issue":{"kind":"other","expected":"20.11.1","fix":[]},"freeInput":false,)"
           R"("projectFile":".nvmrc","installManager":null,"addable":false,"notices":[],"pathAdded":false,"switches":null})"},
      {"the default's own program: a shorter version still matches",
       "node",
       {{"node", {"/home/a/.nvm/versions/node/v20.11.1/bin/node", "v20.11"}}},
       {nvm(nvm_v20, "v20.11.1")},
       false,
       R"({"id":"node","name":"Node.js","manager":"nvm","managerVersion":"0.39.7",)"
       R"("active":{"version":"20.11","path":"/home/a/.nvm/versions/node/v20.11.1/bin/node","managed":true,"error":null,"exitStatus":null},)"
       R"("default":"v20.11.1","installed":[)" +
           kNvmV20 +
           R"("isDefault":true,"linked":false}],"issue":null,"freeInput":false,"projectFile":".nvmrc","installManager":null,)"
           R"("addable":false,"notices":[],"pathAdded":false,"switches":null})"},
      {"free input: another version than the default is no issue",
       "rust",
       {{"rustc", {"/home/a/.cargo/bin/rustc", "rustc 1.77.2 (25ef9e3d8 2024-04-09)"}}},
       {rustup(true)},
       false,
       R"({"id":"rust","name":"Rust","manager":"rustup","managerVersion":"1.27.1",)"
       R"("active":{"version":"1.77.2","path":"/home/a/.cargo/bin/rustc","managed":true,"error":null,"exitStatus":null},)"
       R"("default":"stable-x86_64-unknown-linux-gnu","installed":[{"id":"stable-x86_64-unknown-linux-gnu",)"
       R"("version":"1.80.0","path":"/home/a/.rustup/toolchains/stable","bytes":1000,"isDefault":true,"linked":false}],)"
       R"("issue":null,"freeInput":true,"projectFile":"rust-toolchain.toml","installManager":null,"addable":false,"notices":[],"pathAdded":false,"switches":null})"},
      {"without free input the same is an issue",
       "rust",
       {{"rustc", {"/home/a/.cargo/bin/rustc", "rustc 1.77.2 (25ef9e3d8 2024-04-09)"}}},
       {rustup(false)},
       false,
       R"({"id":"rust","name":"Rust","manager":"rustup","managerVersion":"1.27.1",)"
       R"("active":{"version":"1.77.2","path":"/home/a/.cargo/bin/rustc","managed":true,"error":null,"exitStatus":null},)"
       R"("default":"stable-x86_64-unknown-linux-gnu","installed":[{"id":"stable-x86_64-unknown-linux-gnu",)"
       R"("version":"1.80.0","path":"/home/a/.rustup/toolchains/stable","bytes":1000,"isDefault":true,"linked":false}],)"
       R"("issue":{"kind":"other","expected":"1.80.0","fix":[]},"freeInput":false,)"
       R"("projectFile":"rust-toolchain.toml","installManager":null,"addable":false,"notices":[],"pathAdded":false,"switches":null})"},
      {"another python ahead of the manager's folders on PATH: shadowed",
       "python",
       {{"python3", {"/usr/bin/python3", "Python 3.11.2"}}},
       {uv(true)},
       false,
       R"({"id":"python","name":"Python","manager":"uv","managerVersion":"0.4.18",)"
       R"("active":{"version":"3.11.2","path":"/usr/bin/python3","managed":false,"error":null,"exitStatus":null},)"
       R"("default":"cpython-3.12.4-linux-x86_64-gnu","installed":[{"id":"cpython-3.12.4-linux-x86_64-gnu",)"
       R"("version":"3.12.4","path":"/home/a/.local/share/uv/python/3.12","bytes":1000,"isDefault":true,"linked":false}],)"
       R"("issue":{"kind":"shadowed","expected":"3.12.4","fix":["/home/a/.local/bin"]},"freeInput":false,)"
       R"("projectFile":".python-version","installManager":null,"addable":false,"notices":[],"pathAdded":false,"switches":null})"},
      {"no python at all and the manager's folders not on PATH: not loaded",
       "python",
       {},
       {uv(false)},
       false,
       R"({"id":"python","name":"Python","manager":"uv","managerVersion":"0.4.18","active":null,)"
       R"("default":"cpython-3.12.4-linux-x86_64-gnu","installed":[{"id":"cpython-3.12.4-linux-x86_64-gnu",)"
       R"("version":"3.12.4","path":"/home/a/.local/share/uv/python/3.12","bytes":1000,"isDefault":true,"linked":false}],)"
       R"("issue":{"kind":"not_loaded","expected":"3.12.4","fix":["/home/a/.local/bin"]},"freeInput":false,)"
       R"("projectFile":".python-version","installManager":null,"addable":false,"notices":[],"pathAdded":false,"switches":null})"},
      {"a default that is not installed: nothing marked, no issue",
       "node",
       {},
       {nvm(nvm_v20, "v18.0.0")},
       false,
       R"({"id":"node","name":"Node.js","manager":"nvm","managerVersion":"0.39.7","active":null,)"
       R"("default":"v18.0.0","installed":[)" +
           kNvmV20 +
           R"("isDefault":false,"linked":false}],"issue":null,"freeInput":false,"projectFile":".nvmrc","installManager":null,)"
           R"("addable":false,"notices":[],"pathAdded":false,"switches":null})"},
      {"the issue's fix shows each folder as text",
       "go",
       {},
       {mise("go", {version("1.22.5", "1.22.5", "/m/go/1.22.5")}, "1.22.5")},
       true,
       R"({"id":"go","name":"Go","manager":"mise","managerVersion":"2024.5.3","active":null,"default":"1.22.5",)"
       R"("installed":[{"id":"1.22.5","version":"1.22.5","path":"/m/go/1.22.5","bytes":1000,"isDefault":true,"linked":false}],)"
       R"("issue":{"kind":"not_loaded","expected":"1.22.5","fix":["/home/a/.local/share/mise/shims"]},)"
       R"("freeInput":false,"projectFile":"mise.toml","installManager":null,"addable":false,"notices":[],"pathAdded":false,"switches":null})"},
  };
  // The texts are compared as they are, so a field added to the card has to be added to every
  // expected text as well.
  for (const auto& c : cases) EXPECT_EQ(card_text(c), c.card) << c.name;
}

// A language without a manager is listed too, shown here as "-", and the order is that of the
// language table, not of the managers found.
TEST(RuntimeCard, EveryLanguageHasACardInTableOrder) {
  System system;
  system.managers.push_back(fake(nvm({}, std::nullopt)));
  std::vector<std::string> ids;
  for (const auto& card : list_runtimes(system)) ids.push_back(card.id + ":" + card.manager.value_or("-"));
  EXPECT_EQ(ids, (std::vector<std::string>{"node:nvm", "python:-", "rust:-", "go:-", "java:-", "ruby:-", "deno:-",
                                           "bun:-", "php:-"}));

  const std::string_view programs[] = {"zig"};
  // A language made up here, outside the table, gets no card at all. That differs from go with
  // neither a program nor a manager, which still gets a card and is addable.
  const LanguageSpec other{"zig", "Zig", programs};
  EXPECT_FALSE(runtime_card(system, other).has_value());
}

// Ownership is decided by where the program lies: node is below /home/a/.nvm, so nvm is chosen
// although mise was added first. For go there is no program, so the first manager whose language
// is go is taken and the two for node are passed over. Language ids are matched with letter case,
// so "Node" finds nothing.
TEST(RuntimeCard, TheManagerOfALanguage) {
  System system;
  system.probe.tools["node"] = {"/home/a/.nvm/versions/node/v20.11.1/bin/node", "v20.11.1"};
  system.managers.push_back(fake(mise("node", {}, std::nullopt)));
  system.managers.push_back(fake(nvm({}, std::nullopt)));
  system.managers.push_back(fake(mise("go", {}, std::nullopt)));
  EXPECT_EQ(manager_for(system, "node")->name(), "nvm");  // it owns the program, though listed later
  EXPECT_EQ(manager_for(system, "go")->lang(), "go");     // no program: the first
  EXPECT_EQ(manager_for(system, "ruby"), nullptr);
  EXPECT_EQ(manager_for(system, "Node"), nullptr);
  EXPECT_EQ(active_binary(system.probe, "zig"), nullptr);
}

// The answer has two layers. The outer one is empty when there is no check to run; the inner one
// holds either the suggestions or the error of a check that did run. Both have to be tested before
// the list is read, which is why the assertion looks at rust and then at *rust.
TEST(RuntimeCard, UpdateChecksAreTheManagersOwnOrNone) {
  System system;
  ManagerScript own = rustup(true);
  // The id is "stable" before and after, and only the version moves from 1.79.0 to 1.80.0, so an
  // update cannot be recognised by its id alone.
  own.updates = std::vector<UpdateSuggestion>{{"stable", "1.79.0", "stable", "1.80.0"}};
  system.managers.push_back(fake(own));
  system.managers.push_back(fake(nvm({}, std::nullopt)));
  ManagerScript failing = uv(false);
  failing.updates = cv::unexpected(RuntimesError(RuntimesError::Failed{"offline"}));
  system.managers.push_back(fake(failing));
  JobControl control;
  const CommandRunner runner(control);

  const auto rust = check_updates_for(system, "rust", runner);
  ASSERT_TRUE(rust && *rust);
  EXPECT_EQ(**rust, (std::vector<UpdateSuggestion>{{"stable", "1.79.0", "stable", "1.80.0"}}));
  // Node has a manager without a check and go has no manager; callers get the same empty answer
  // for both.
  EXPECT_FALSE(check_updates_for(system, "node", runner).has_value());
  EXPECT_FALSE(check_updates_for(system, "go", runner).has_value());
  const auto python = check_updates_for(system, "python", runner);
  // A failure is passed on with its reason here, unlike in updates_cached, which turns it into an
  // empty list.
  ASSERT_TRUE(python && !*python);
  EXPECT_EQ(python->error(), RuntimesError(RuntimesError::Failed{"offline"}));
}

// The home folder is replaced only where it matches whole path parts, so "/home/ab/bin" stays as
// it is although it begins with "/home/a". Trailing slashes on either side make no difference:
// home "/home/a/" and path "/home/a/.local/bin/" give "$HOME/.local/bin". Home itself becomes
// "$HOME/", with the slash.
TEST(RuntimeCard, DisplayHomePathWritesPathsInTheHomeFolderFromHome) {
  struct Case {
    const char* name;
    const char* home;
    const char* path;
    const char* shown;
  };
  // The edge cases are the homes "/" and "": with the root as home an absolute path such as
  // "/opt/bin" gets the prefix, with an empty home nothing is replaced. A backslash does not
  // separate parts, so "/home/a\b" is a sibling of home and not below it.
  const Case cases[] = {
      {"below home", "/home/a", "/home/a/.cargo/bin", "$HOME/.cargo/bin"},
      {"home itself", "/home/a", "/home/a", "$HOME/"},
      {"home with a trailing slash", "/home/a/", "/home/a/.local/bin/", "$HOME/.local/bin"},
      {"a sibling sharing the prefix", "/home/a", "/home/ab/bin", "/home/ab/bin"},
      {"outside home", "/home/a", "/usr/local/bin", "/usr/local/bin"},
      {"other letter case", "/home/a", "/home/A/bin", "/home/A/bin"},
      {"a backslash is part of a name", "/home/a", "/home/a\\b", "/home/a\\b"},
      {"a backslash below home", "/home/a", "/home/a/x\\y", "$HOME/x\\y"},
      {"the root as home", "/", "/opt/bin", "$HOME/opt/bin"},
      {"an empty home", "", "/opt/bin", "/opt/bin"},
      {"a relative path", "/home/a", "home/a/bin", "home/a/bin"},
  };
  for (const auto& c : cases) {
    System system;
    // Home is the only field set, so the text shown depends on it and the path alone and not on
    // tools or managers.
    system.probe.home = c.home;
    EXPECT_EQ(display_home_path(system, c.path), c.shown) << c.name;
  }
}

}  // namespace
}  // namespace cv::runtimes
