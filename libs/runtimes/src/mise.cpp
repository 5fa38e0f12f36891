/*
 * Finds one mise installation, asks it once what is installed, and answers for each language from
 * that shared, unchanging snapshot. detect_mise gathers the paths, the environment and the
 * listing; mise_managers then hands the same snapshot to one object per language, which differ in
 * their tool name and their own size memo. Versions flow from the listing, or from the folders
 * when there is none, into records sorted newest first, and default_version relies on that order.
 * Commands are built here but run elsewhere, except for the listing at detection.
 */
#include "mise.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "cv/json/value.hpp"
#include "cv/runtimes/languages.hpp"
#include "cv/runtimes/output_text.hpp"
#include "cv/runtimes/paths.hpp"
#include "cv/utf8.hpp"
#include "folder_size.hpp"
#include "manager_files.hpp"
#include "manager_platform.hpp"
#include "trim_char.hpp"
#include "version_order.hpp"
#include "version_text.hpp"

namespace cv::runtimes {

namespace {

// Matched anywhere in a lower-cased line. "-ea" keeps its dash because a bare "ea" would also hit
// words such as "release".
constexpr std::array<std::string_view, 7> kPrereleaseWords = {"rc",  "beta",    "alpha",  "-ea",
                                                              "dev", "preview", "nightly"};

bool is_prerelease_line(std::string_view line) {
  std::string lower(line);
  // The cast to unsigned char matters: std::tolower is undefined for a negative char, which a
  // non-ASCII byte can be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::any_of(kPrereleaseWords.begin(), kPrereleaseWords.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

// Drops characters of the set `chars`, not a prefix: " =" removes any run of blanks and equals
// signs. Text made of nothing else gives an empty view.
std::string_view without_leading(std::string_view text, std::string_view chars) {
  const std::size_t start = text.find_first_not_of(chars);
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

}  // namespace

Mise::Mise(std::shared_ptr<const MiseInstall> install, std::string tool)
    : m_(std::move(install)), tool_(std::move(tool)) {}

std::string Mise::name() const { return "mise"; }
std::string Mise::lang() const { return tool_; }
std::optional<std::string> Mise::version() const { return m_->version; }

std::vector<records::InstalledVersion> Mise::installed() const {
  std::vector<records::InstalledVersion> out;
  std::vector<std::filesystem::path> folders;
  const std::filesystem::path tool_dir = m_->data_dir / "installs" / tool_;
  // A listing, once there, is final: a tool missing from it has no versions, even if folders for
  // it exist on disk. The folders are consulted only when mise gave no usable listing.
  if (m_->listed) {
    const auto it = m_->listed->find(tool_);
    if (it != m_->listed->end()) {
      for (const auto& v : it->second) {
        out.push_back({v.version, v.version, v.install_path.native(), 0, false, v.linked});
        // A linked version's size is that of the user's folder it names.
        std::error_code ec;
        // Reading the link may fail or give a relative target. Both fall back to the link's own
        // path, so `folders` still gets one entry per record.
        const auto target = v.linked ? std::filesystem::read_symlink(v.install_path, ec) : std::filesystem::path();
        folders.push_back(v.linked && !ec && target.is_absolute() ? target : v.install_path);
      }
    }
  } else {
    for (const auto& entry : folder_entries(tool_dir)) {
      // Links are passed over, so a second name for a version folder does not show up as another
      // version. The "bin" test drops folders that an unfinished install left without one.
      if (!is_real_folder(entry) || !path_exists(entry / "bin")) continue;
      const std::string name = entry.filename().native();
      if (!utf8::is_valid(name) || name.starts_with('.')) continue;
      out.push_back({name, name, entry.native(), 0, false});
      folders.push_back(entry);
    }
  }
  // Sizes go in before sorting because `out` and `folders` match by position; sorting first would
  // give versions the sizes of other folders.
  sizes_.set(out, folders);
  sort_newest_first(out, &records::InstalledVersion::id);
  return out;
}

// Reads the file anew on each call, so a default changed by a finished job is seen without a new
// detection. `installed` must be newest first, as installed() returns it, because the resolver
// takes the first match. A configured version that matches nothing installed gives none.
std::optional<std::string> Mise::default_version(const std::vector<records::InstalledVersion>& installed) const {
  const auto text = read_text_file(m_->global_config);
  if (!text || !utf8::is_valid(*text)) return std::nullopt;
  const auto wanted = mise_config_version(*text, tool_);
  if (!wanted) return std::nullopt;
  return resolve_mise_version(*wanted, installed);
}

Result<std::vector<records::AvailableVersion>> Mise::available(const CommandRunner& runner) const {
  auto output = runner.run(mise({"ls-remote", tool_}));
  if (!output) return cv::unexpected(std::move(output.error()));
  return parse_mise_ls_remote(*output);
}

// Every command of this object goes through here, so that mise works on the same data and
// configuration folders that detection found. Without the environment it could act on another set
// of folders than the one installed() reads.
ToolCommand Mise::mise(std::vector<std::string> args) const {
  ToolCommand command = manager_command(m_->program, std::move(args));
  command.env = m_->env;
  return command;
}

ToolCommand Mise::command(JobAction action, std::string_view version) const {
  const std::string spec = tool_ + "@" + std::string(version);
  switch (action) {
    case JobAction::Install: return mise({"install", spec});
    case JobAction::Uninstall: return mise({"uninstall", spec});
    case JobAction::SetDefault: return mise({"use", "--global", spec});
    // Installing the manager concerns no single tool, so it leaves the switch and ends in a
    // command that fails.
    case JobAction::InstallManager: break;
  }
  return failing_command("handled by System::command");
}

std::string Mise::project_file() const { return "mise.toml"; }

std::string Mise::project_content(std::string_view version) const {
  return "[tools]\n" + tool_ + " = \"" + std::string(version) + "\"\n";
}

namespace {

// Where mise looks in a folder, most weighty first; ".tool-versions" comes last.
constexpr std::array<std::string_view, 8> kMiseConfigFiles = {
    "mise.local.toml",   ".mise.local.toml", "mise.toml",         ".mise.toml",
    ".config/mise.toml", "mise/config.toml", ".mise/config.toml", ".config/mise/config.toml",
};
constexpr std::string_view kToolVersions = ".tool-versions";

// The bounds of the version word on the tool's line of a .tool-versions
// text ("go 1.21.13 # pinned"), or none without such a line.
std::optional<std::pair<std::size_t, std::size_t>> tool_versions_word(std::string_view text, std::string_view tool) {
  std::size_t at = 0;
  while (at < text.size()) {
    // find gives npos on a last line without a line feed; min turns that into the end of the text,
    // and the step past `end` then stops the loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    const std::size_t name = line.find_first_not_of(" \t");
    if (name != std::string_view::npos && line.substr(name).starts_with(tool)) {
      const std::size_t after = name + tool.size();
      // A blank must follow the name, or the tool "go" would also match a line that begins with
      // "golang".
      if (after < line.size() && (line[after] == ' ' || line[after] == '\t')) {
        const std::size_t word = line.find_first_not_of(" \t", after);
        // A line with the name but no version, or just a remark after it, does not count; the
        // search goes on with the next line.
        if (word != std::string_view::npos && line[word] != '#' && line[word] != '\r') {
          std::size_t word_end = line.find_first_of(" \t\r#", word);
          if (word_end == std::string_view::npos) word_end = line.size();
          // Positions are shifted by the line's start, so they hold for the whole text. If "go
          // 1.21.13 # pinned" starts at 0, the name ends at 2, the word starts at 3 and stops at
          // the blank at 10, giving 3 and 10.
          return std::pair{at + word, at + word_end};
        }
      }
    }
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string Mise::project_file_in(const std::filesystem::path& folder) const {
  // A file that exists but does not name the tool is passed over, so the choice falls on the file
  // whose entry is already in force rather than on the first one present.
  for (const auto name : kMiseConfigFiles) {
    const auto text = read_text_file(folder / name);
    if (text && utf8::is_valid(*text) && mise_config_version(*text, tool_)) return std::string(name);
  }
  if (const auto text = read_text_file(folder / kToolVersions); text && tool_versions_word(*text, tool_))
    return std::string(kToolVersions);
  // No file here names the tool yet, so the default name is returned whether or not such a file
  // exists.
  return project_file();
}

std::string Mise::project_update(std::string_view current, std::string_view version) const {
  const auto word = tool_versions_word(current, tool_);
  // Without a line for the tool the result is a complete new mise.toml text, and nothing of
  // `current` is carried over.
  if (!word) return project_content(version);
  // Only the version word is exchanged, so blanks, remarks and other tools survive: with 1.22.0,
  // "go 1.21.13 # pinned" becomes "go 1.22.0 # pinned".
  std::string text(current.substr(0, word->first));
  text += version;
  text += current.substr(word->second);
  return text;
}

// Uses the same file choice as project_file_in, so the file named to the user and the one mise
// edits agree as long as the folder does not change in between.
std::optional<ToolCommand> Mise::project_command(const std::filesystem::path& folder, std::string_view version) const {
  const std::string file = project_file_in(folder);
  if (file == kToolVersions) return std::nullopt;
  return mise({"use", "--path", (folder / file).native(), tool_ + "@" + std::string(version)});
}

bool Mise::owns(std::string_view path) const {
  return path_under(path, (m_->data_dir / "shims").native()) || path_under(path, (m_->data_dir / "installs").native());
}

// The shims folder must itself be an entry, while for installs an entry at some depth below is
// enough, since each version has its own program folder there.
bool Mise::on_path(const ProbeEnv& probe) const {
  const std::string shims = (m_->data_dir / "shims").native();
  const std::string installs = (m_->data_dir / "installs").native();
  if (std::any_of(probe.path.begin(), probe.path.end(), [&](const auto& entry) { return same_dir(entry, shims); }))
    return true;
  return std::any_of(probe.path.begin(), probe.path.end(),
                     [&](const auto& entry) { return path_under(entry, installs); });
}

std::vector<std::string> Mise::rc_lines() const {
  if (!fits_shell_quotes(m_->program.native())) return {};
  // Any shell other than zsh gets the bash form.
  const std::string shell = m_->shell == "zsh" ? "zsh" : "bash";
  // The display form is what gets written, as in eval "$("<program>" activate zsh)"; its inner
  // quotes keep a path with blanks in one piece.
  return {"eval \"$(\"" + m_->program_display + "\" activate " + shell + ")\""};
}

// Activation is tested before the shims, so a terminal that has both answers "prompt". A probe
// without a recorded environment can still answer "command".
std::optional<std::string> Mise::switches(const ProbeEnv& probe) const {
  if (probe.environment)
    for (const auto& [name, value] : *probe.environment)
      if (name == "MISE_SHELL" && !value.empty()) return "prompt";
  const std::string shims = (m_->data_dir / "shims").native();
  if (std::any_of(probe.path.begin(), probe.path.end(), [&](const auto& entry) { return same_dir(entry, shims); }))
    return "command";
  return std::nullopt;
}

std::vector<std::filesystem::path> Mise::path_dirs() const {
  std::vector<std::filesystem::path> dirs{m_->data_dir / "shims"};
  // A bare program name has no parent, and an empty folder must not end up in the list.
  if (m_->program.has_parent_path()) dirs.push_back(m_->program.parent_path());
  return dirs;
}

namespace {

// A missing member and one of another type both give an empty string, so callers need a single
// test.
std::string string_member(const json::Value& object, std::string_view name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<MiseInstalledLists> parse_mise_ls_installed(std::string_view json_text) {
  const auto doc = json::parse(json_text);
  if (!doc || !doc->is_object()) return std::nullopt;
  MiseInstalledLists lists;
  for (const auto& [tool, versions] : doc->items()) {
    // A tool whose value is no array makes the whole listing unusable, and installed() then reads
    // the folders. A single odd version below is merely skipped.
    if (!versions.is_array()) return std::nullopt;
    // The tool gets its entry even if all its versions are dropped, which means "none installed"
    // rather than "unknown".
    auto& list = lists[tool];
    for (const auto& v : versions) {
      if (!v.is_object()) continue;
      const auto installed = v.find("installed");
      // A missing "installed" counts as installed; one that is present must be the boolean true.
      if (installed != v.end() && !(installed->is_boolean() && installed->get<bool>())) continue;
      const std::string version = string_member(v, "version");
      // A name of one folder below installs/<tool>.
      if (version.empty() || version == "." || version == ".." || version.find('/') != std::string::npos ||
          version.find('\0') != std::string::npos || !utf8::is_valid(version))
        continue;
      const std::string path = string_member(v, "install_path");
      if (path.empty() || !path.starts_with('/')) continue;
      // The mere presence of "symlinked_to" marks a link; its value is not read, since installed()
      // follows the link on disk.
      list.push_back({version, path, v.contains("symlinked_to")});
    }
  }
  return lists;
}

std::shared_ptr<const MiseInstall> detect_mise(const ProbeEnv& probe) {
  MiseInstall m;
  const auto found = probe.tools.find("mise");
  if (found != probe.tools.end()) {
    m.program = found->second.path;
    // The version comes from the line the probe recorded. A program found in a candidate folder
    // has no such line, so its version stays unset.
    m.version = version_from_line(found->second.version_line);
  } else {
    for (const auto dir : kManagerPlatform.mise_candidate_dirs) {
      const std::filesystem::path candidate = probe.home / dir / program_file("mise");
      if (is_file(candidate)) {
        m.program = candidate;
        break;
      }
    }
    if (m.program.empty()) return nullptr;
  }
  m.data_dir = mise_data_dir(probe);
  std::filesystem::path config_dir;
  if (auto dir = probe_var(probe, "MISE_CONFIG_DIR")) {
    config_dir = *dir;
  } else {
    const auto xdg = probe_var(probe, "XDG_CONFIG_HOME");
    config_dir = (xdg ? std::filesystem::path(*xdg) : probe.home / ".config") / "mise";
  }
  const auto global = probe_var(probe, "MISE_GLOBAL_CONFIG_FILE");
  m.global_config = global ? std::filesystem::path(*global) : config_dir / "config.toml";
  for (const auto name : kMiseEnvVars)
    if (auto value = probe_var(probe, name)) m.env.emplace_back(std::string(name), std::move(*value));
  // Lets mise answer its own confirmation questions with yes; a job that waited for an answer
  // would hang.
  m.env.emplace_back("MISE_YES", "1");
  m.program_display = display_home_path(probe, m.program);
  m.shell = probe.shell;
  JobControl control;
  control.limit = kMiseListLimit;
  ToolCommand list = manager_command(m.program, {"ls", "--installed", "--json"});
  // The environment must be complete by now: the listing has to look at the same folders as later
  // commands.
  list.env = m.env;
  list.base = probe.environment;
  // A failed or timed-out run leaves `listed` unset, which is no error: detection still succeeds
  // and installed() falls back to the folders.
  if (const auto output = run_tool_stdout(control, list, {})) m.listed = parse_mise_ls_installed(*output);
  return std::make_shared<const MiseInstall>(std::move(m));
}

ManagerList mise_managers(const std::shared_ptr<const MiseInstall>& install) {
  ManagerList list;
  if (!install) return list;
  for (const auto& language : kLanguages)
    list.push_back(std::make_unique<const Mise>(install, std::string(language.id)));
  return list;
}

// A line scanner for the entry forms in use, not a full TOML reader. `node = "20"` gives 20, `node
// = ["20", "18"]` gives the first, 20, and `go = { version = "1.22" }` skips past the word version
// and gives 1.22.
std::optional<std::string> mise_config_version(std::string_view config, std::string_view tool) {
  bool in_tools = false;
  for (const std::string_view raw : text_lines(config)) {
    const std::string_view line = trim(raw);
    if (line.starts_with('[')) {
      // Any other header ends the table, including a subtable such as [tools.node], whose keys are
      // not read.
      in_tools = line == "[tools]";
      continue;
    }
    if (!in_tools) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (trim_char(trim(line.substr(0, eq)), '"') != tool) continue;
    std::string_view value = trim(line.substr(eq + 1));
    if (const std::size_t at = value.find("version"); at != std::string_view::npos)
      value = without_leading(value.substr(at + 7), " =");
    value = without_leading(value, "[{ ");
    while (true) {
      const std::size_t quote = value.find_first_of("'\"");
      const std::string_view piece = trim(value.substr(0, quote));
      // Each round takes the text up to the next quote. For "20" the first piece is empty, the
      // second is 20. Pieces holding a comma or closing bracket lie between values and are
      // skipped; an empty "" runs out of quotes and gives none.
      if (!piece.empty() && piece.find_first_of(",]}") == std::string_view::npos) return std::string(piece);
      if (quote == std::string_view::npos) return std::nullopt;
      value.remove_prefix(quote + 1);
    }
  }
  return std::nullopt;
}

std::optional<std::string> resolve_mise_version(std::string_view wanted,
                                                const std::vector<records::InstalledVersion>& installed) {
  if (wanted == "latest") {
    if (installed.empty()) return std::nullopt;
    return installed.front().id;
  }
  // The exact id is tried over the whole list first, so a newer version that merely begins with
  // the same numbers cannot win over it.
  for (const auto& v : installed)
    if (v.id == wanted) return v.id;
  const auto components = version_components(wanted);
  if (components.empty()) return std::nullopt;
  for (const auto& v : installed) {
    const auto have = version_components(v.id);
    // Compares numbers, not text: 1.2 selects 1.2.9 but not 1.20.0. The length test comes first
    // because std::equal would otherwise read past the end of a shorter version.
    if (have.size() >= components.size() && std::equal(components.begin(), components.end(), have.begin())) return v.id;
  }
  return std::nullopt;
}

std::vector<records::AvailableVersion> parse_mise_ls_remote(std::string_view output) {
  std::vector<records::AvailableVersion> out;
  for (const std::string_view raw : text_lines(output)) {
    const std::string_view line = trim(raw);
    // Lines that are no acceptable version, such as messages mixed into the output, are dropped
    // here.
    if (line.empty() || !check_version(line)) continue;
    std::optional<std::string> tag;
    if (is_prerelease_line(line)) tag = "pre-release";
    out.push_back({std::string(line), std::string(line), std::move(tag), {}, false});
  }
  std::reverse(out.begin(), out.end());
  // Runs after the reversal, so the first untagged record is the newest plain release. If all are
  // pre-releases, none is called latest.
  const auto first_plain = std::find_if(out.begin(), out.end(), [](const auto& v) { return !v.tag; });
  if (first_plain != out.end()) first_plain->tag = "latest";
  return out;
}

}  // namespace cv::runtimes
