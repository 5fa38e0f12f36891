/*
 * Turns one probe of the user's shell into a System, and a System into the cards shown per
 * language. detect_system runs the probe, then hands its result to the detectors, which yield the
 * version managers. active_binary and manager_for pick the program and the manager that count for
 * a language; runtime_card builds on both, and check_updates_for asks the same manager. The probe
 * comes from sh_probe, or from terminal_probe, which reads a new terminal's environment and falls
 * back to sh_probe when that fails.
 */
#include "cv/runtimes/system.hpp"

#include <algorithm>
#include <cstdlib>

#include "cv/runtimes/paths.hpp"
#include "cv/runtimes/probe_script.hpp"
#include "cv/runtimes/runner.hpp"
#include "cv/utf8.hpp"
#include "mise.hpp"
#include "mise_installer.hpp"
#include "nvm.hpp"
#include "rustup.hpp"
#include "uv.hpp"
#include "version_text.hpp"

namespace cv::runtimes {

namespace {

std::filesystem::path home_folder(const EnvLookup& env) {
  auto home = env("HOME");
  // USERPROFILE is asked only when HOME is unset. A HOME that is set but empty ends at "/"
  // instead.
  if (!home) home = env("USERPROFILE");
  if (!home || home->empty()) return "/";
  return *home;
}

// "zsh" for "/usr/bin/zsh", so that the start-up file is the one that shell reads.
std::string shell_name(const EnvLookup& env) {
  const auto shell = env("SHELL");
  if (!shell) return {};
  std::string_view s = *shell;
  while (s.size() > 1 && s.ends_with('/')) s.remove_suffix(1);
  const std::size_t slash = s.rfind('/');
  return std::string(slash == std::string_view::npos ? s : s.substr(slash + 1));
}

// The parts of a path between separators, "." and empty ones left out.
struct Components {
  bool absolute = false;
  std::vector<std::string_view> parts;
};

// "/home//ann/./x" gives absolute and the parts home, ann, x; ".." stays a part like others. The
// parts are views into `p`, so its text must outlive the result.
Components components(std::string_view p) {
  Components c;
  c.absolute = p.starts_with('/');
  while (!p.empty()) {
    const std::size_t slash = p.find('/');
    const std::string_view part = p.substr(0, slash);
    if (!part.empty() && part != ".") c.parts.push_back(part);
    if (slash == std::string_view::npos) break;
    p.remove_prefix(slash + 1);
  }
  return c;
}

// "deno --version gave no answer within 3 s": the program as the probe ran it.
records::RuntimeNotice no_answer_notice(const std::string& name) {
  // Stands when kProbeTools has no entry for the program.
  std::string_view arg = "--version";
  for (const auto& tool : kProbeTools)
    if (tool.name == name) arg = tool.version_arg;
  return {.code = "no_version",
          .program = name,
          .argument = std::string(arg),
          .seconds = std::chrono::duration_cast<std::chrono::seconds>(kToolVersionLimit).count()};
}

// Why the shell's read failed, in the words the pages have for it.
std::string unread_cause(const RuntimesError& error) {
  if (error.is<RuntimesError::Unsupported>()) return "unsupported";
  if (const auto* failed = error.get<RuntimesError::Failed>()) return failed->timed_out ? "timeout" : "ended";
  return "failed";
}

}  // namespace

// Puts the stored PATH in front of the inherited one, so its folders are searched first. The
// lookup runs at each probe, not once here, so a later change to the stored PATH is seen. An empty
// stored PATH leaves `search_path` as ProbeRun has it.
ProbeRunner sh_probe(StoredPathLookup stored_path) {
  return [stored_path = std::move(stored_path)](const std::filesystem::path& home, const std::string& shell) {
    ProbeRun run;
    if (stored_path) {
      if (std::string front = stored_path(home); !front.empty()) {
        const char* inherited = std::getenv("PATH");
        // An empty PATH adds no separator either: a trailing one would make an empty entry, which
        // stands for the current folder.
        if (inherited && *inherited) {
          front += kPathListSeparator;
          front += inherited;
        }
        run.search_path = std::move(front);
      }
    }
    return run_probe_script(home, shell, run);
  };
}

bool supported_shell(std::string_view shell_name) {
  // No name counts as supported because terminal_probe takes bash in that case.
  return shell_name.empty() || shell_name == "bash" || shell_name == "zsh";
}

// Runs the probe script on the environment of a new terminal. Without a cache it makes one whose
// reader keeps to `limit`; a cache passed in brings its own reader, and `limit` then only fills
// the seconds of the timeout notice. The cache is held by the returned function, so repeated
// probes share its reads.
ProbeRunner terminal_probe(EnvLookup env, StoredPathLookup stored_path, std::chrono::milliseconds limit,
                           std::shared_ptr<TerminalEnvCache> cache) {
  if (!cache)
    cache = std::make_shared<TerminalEnvCache>(
        [limit](const std::filesystem::path& shell) { return read_terminal_env(shell, limit); });
  return [env = std::move(env), fallback = sh_probe(std::move(stored_path)), cache, limit](
             const std::filesystem::path& home, const std::string& shell) {
    const auto program = env("SHELL");
    const std::string name = shell.empty() ? "bash" : shell;
    auto read = cache->get(program && !program->empty() ? std::filesystem::path(*program) : "/bin/bash", home,
                           env("ZDOTDIR"));
    if (read) {
      ProbeRun run;
      run.base = *read;
      ProbeEnv probe = run_probe_script(home, shell, run);
      // Kept with the probe, since the commands for version listings and update checks are later
      // run with it. Moved only now, after the script has used it.
      probe.environment = std::move(*read);
      return probe;
    }
    // The cards still get filled from the plain probe; the notice added to it tells why the
    // terminal's environment is not in them.
    ProbeEnv probe = fallback(home, shell);
    records::RuntimeNotice notice{.code = "terminal_unread", .program = name, .cause = unread_cause(read.error())};
    if (notice.cause == "timeout") notice.seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    probe.notices.push_back(std::move(notice));
    return probe;
  };
}

// The order counts: where managers of one language tie, manager_for takes the earlier, so mise
// comes after nvm, rustup and uv. `one` turns a detector's null into an empty list; mise is the
// one that can bring several managers from a single detection.
std::vector<BackEndDetector> back_end_detectors() {
  const auto one = [](auto detect) -> BackEndDetector {
    return [detect](const ProbeEnv& probe) {
      ManagerList found;
      if (auto manager = detect(probe)) found.push_back(std::move(manager));
      return found;
    };
  };
  return {one(detect_nvm), one(detect_rustup), one(detect_uv),
          [](const ProbeEnv& probe) { return mise_managers(detect_mise(probe)); }};
}

std::shared_ptr<const System> detect_system(const EnvLookup& env, const ProbeRunner& probe,
                                            std::span<const BackEndDetector> detectors) {
  auto system = std::make_shared<System>();
  const std::filesystem::path home = home_folder(env);
  const std::string shell = shell_name(env);
  system->probe = probe(home, shell);
  // Set after the probe, over whatever it left there, and before the detectors, which get this
  // same ProbeEnv.
  system->probe.home = home;
  system->probe.shell = shell;
  for (const auto& detect : detectors) {
    for (auto& manager : detect(system->probe)) {
      // Keeps nulls out of the list, as manager_for dereferences its entries unchecked.
      if (!manager) continue;
      if (manager->name() == "mise") system->mise_present = true;
      system->managers.push_back(std::move(manager));
    }
  }
  return system;
}

// The order of the language's programs decides, not that of the probe. The pointer leads into
// `probe.tools` and is good only as long as that map is; null means an unknown language or no
// program found.
const ProbeBin* active_binary(const ProbeEnv& probe, std::string_view lang) {
  const LanguageSpec* language = find_language(lang);
  if (language == nullptr) return nullptr;
  for (const auto program : language->programs) {
    const auto it = probe.tools.find(std::string(program));
    if (it != probe.tools.end()) return &it->second;
  }
  return nullptr;
}

// The manager that owns the running program wins, wherever it stands in the list. With A before B
// for one language, a program owned by B gives B, one owned by neither gives A, and so does no
// program at all.
const VersionManager* manager_for(const System& system, std::string_view lang) {
  const ProbeBin* program = active_binary(system.probe, lang);
  const VersionManager* first = nullptr;
  for (const auto& m : system.managers) {
    if (m->lang() != lang) continue;
    if (program == nullptr) return m.get();
    if (m->owns(program->path)) return m.get();
    if (first == nullptr) first = m.get();
  }
  return first;
}

// No card comes back in one case: no program was found, no manager other than mise handles the
// language, mise has no version of it installed, and find_language does not know it. Otherwise the
// card starts with the probe's notices and is filled from the active program and then from the
// manager.
std::optional<records::Runtime> runtime_card(const System& system, const LanguageSpec& language) {
  const VersionManager* manager = manager_for(system, language.id);
  const ProbeBin* program = active_binary(system.probe, language.id);
  const bool known = find_language(language.id) != nullptr;

  records::Runtime card;
  card.id = std::string(language.id);
  card.name = std::string(language.name);
  card.notices = system.probe.notices;
  if (program != nullptr) {
    // Failures are keyed by file name, so the folder is cut off the program's path first.
    const auto failed = system.probe.failures.find(std::filesystem::path(program->path).filename().native());
    if (failed != system.probe.failures.end() && failed->second == "timeout")
      card.notices.push_back(no_answer_notice(failed->first));
  }
  // Holds the list when mise was already asked for it below, so that it is not asked a second
  // time.
  std::optional<std::vector<records::InstalledVersion>> installed;
  if (program != nullptr) {
    const bool managed = manager != nullptr && manager->owns(program->path);
    // A program that does not start has no version, only its own word on why.
    card.active = program->error
                      ? records::ActiveVersion{"", program->path, managed, program->error, program->exit_status}
                      : records::ActiveVersion{version_from_line(program->version_line).value_or(program->version_line),
                                               program->path, managed};
    card.addable = false;
  } else if (manager != nullptr && manager->name() != "mise") {
    card.addable = false;
  } else {
    if (manager != nullptr) installed = manager->installed();
    // An installed version that is not active still means there is nothing to add, even for a
    // language the table lacks.
    if (installed && !installed->empty()) {
      card.addable = false;
    } else {
      if (!known) return std::nullopt;
      card.addable = true;
    }
  }
  if (kMiseInstallerOffered && manager == nullptr && !system.mise_present && known) card.install_manager = "mise";
  // From here on the fields come from the manager, which is not null any more.
  if (manager == nullptr) return card;

  card.installed = installed ? std::move(*installed) : manager->installed();
  card.default_version = manager->default_version(card.installed);
  for (auto& v : card.installed) v.is_default = card.default_version && v.id == *card.default_version;
  card.manager = manager->name();
  card.manager_version = manager->version();

  // Points into `card.installed`, so that vector must not grow or move from here on.
  const records::InstalledVersion* default_entry = nullptr;
  if (card.default_version) {
    for (const auto& v : card.installed) {
      if (v.id == *card.default_version) {
        default_entry = &v;
        break;
      }
    }
  }
  // Compares what runs with the default version. A managed program of another version gives
  // "other", unless the manager takes free input. With an unmanaged program, or none, the default
  // is installed but not reached: "shadowed" if the manager's folders are on PATH, else
  // "not_loaded", with those folders as the fix. Without a default among the installed versions
  // there is no issue.
  if (default_entry != nullptr) {
    if (card.active && card.active->managed) {
      // A managed program that does not start shows its error, which says more than a mismatch would.
      if (!manager->free_input() && !card.active->error &&
          !versions_match(card.active->version, default_entry->version))
        card.issue = records::RuntimeIssue{"other", default_entry->version, {}};
    } else {
      records::RuntimeIssue issue{
          manager->on_path(system.probe) ? "shadowed" : "not_loaded", default_entry->version, {}};
      for (const auto& dir : manager->path_dirs()) issue.fix.push_back(display_path(dir));
      card.issue = std::move(issue);
    }
  }
  card.free_input = manager->free_input();
  card.switches = manager->switches(system.probe);
  card.project_file = manager->project_file();
  return card;
}

std::vector<records::Runtime> list_runtimes(const System& system) {
  std::vector<records::Runtime> cards;
  for (const auto& language : kLanguages)
    if (auto card = runtime_card(system, language)) cards.push_back(std::move(*card));
  return cards;
}

// Two layers of absence: an empty optional means no manager handles the language, an error inside
// it that the manager's check failed.
std::optional<Result<std::vector<UpdateSuggestion>>> check_updates_for(const System& system, std::string_view lang,
                                                                       const CommandRunner& runner) {
  const VersionManager* manager = manager_for(system, lang);
  if (manager == nullptr) return std::nullopt;
  return manager->check_updates(runner);
}

std::string display_home_path(const System& system, const std::filesystem::path& path) {
  return display_home_path(system.probe, path);
}

// Compares whole parts, not characters: with the home "/home/ann", "/home/ann/go/bin" becomes
// "$HOME/go/bin", while "/home/anna/go" goes to display_path. The home itself gives "$HOME/". The
// text is for showing, as invalid UTF-8 is replaced in it.
std::string display_home_path(const ProbeEnv& probe, const std::filesystem::path& path) {
  const std::string& home_text = probe.home.native();
  if (!home_text.empty()) {
    const Components home = components(home_text);
    const Components p = components(path.native());
    if (home.absolute == p.absolute && home.parts.size() <= p.parts.size() &&
        std::equal(home.parts.begin(), home.parts.end(), p.parts.begin())) {
      std::string rest;
      for (std::size_t i = home.parts.size(); i < p.parts.size(); ++i) {
        if (i > home.parts.size()) rest += '/';
        rest += p.parts[i];
      }
      return "$HOME/" + utf8::replace_invalid(rest);
    }
  }
  return display_path(path);
}

}  // namespace cv::runtimes
