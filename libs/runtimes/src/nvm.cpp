/*
 * Reads nvm's folder directly for what is installed and which version is the default, and starts a
 * shell for the remote listing and for changes, because nvm is a shell script and not a program.
 * Detection needs nothing but nvm.sh in the folder. Alias texts are resolved by two functions that
 * call each other, one matching versions and one opening alias files, with a depth count that ends
 * circular aliases. That matching expects the installed list newest first.
 */
#include "nvm.hpp"

#include <algorithm>

#include "cv/json/value.hpp"
#include "cv/runtimes/output_text.hpp"
#include "cv/runtimes/paths.hpp"
#include "cv/runtimes/system.hpp"
#include "cv/utf8.hpp"
#include "folder_size.hpp"
#include "manager_files.hpp"
#include "manager_platform.hpp"
#include "version_order.hpp"

namespace cv::runtimes {

namespace {

// Alias texts at depths 0 to 4 are resolved and the next one is refused, so two alias files that
// name each other end in none instead of endless recursion.
constexpr int kAliasDepth = 5;

std::string_view without_leading_v(std::string_view s) {
  while (s.starts_with('v')) s.remove_prefix(1);
  return s;
}

// An alias text names a file below the alias folder only when it cannot
// climb out of it.
bool stays_in_alias_folder(std::string_view text) {
  // An absolute path must be refused too: joined with "/", it would replace the alias folder
  // rather than extend it.
  if (text.starts_with('/') || text.find('\0') != std::string_view::npos) return false;
  while (true) {
    const std::size_t slash = text.find('/');
    // Each part between slashes is tested, so "lts/../../x" is refused while a name that merely
    // contains two dots passes.
    if (text.substr(0, slash) == "..") return false;
    if (slash == std::string_view::npos) return true;
    text.remove_prefix(slash + 1);
  }
}

std::optional<std::string> follow_alias_file(const std::filesystem::path& nvm_dir, std::string_view text,
                                             const std::vector<records::InstalledVersion>& installed, int depth) {
  if (!stays_in_alias_folder(text)) return std::nullopt;
  const auto content = read_text_file(nvm_dir / "alias" / std::filesystem::path(std::string(text)));
  if (!content) return std::nullopt;
  // The file's content is itself an alias text, which may be a version or the name of a further
  // alias, so it goes back to the resolver one level deeper.
  return resolve_nvm_alias(nvm_dir, *content, installed, depth + 1);
}

// The version stays a quoted "$1" and is never pasted into the line, so the shell cannot read it
// as code. An empty line marks an action nvm does not handle.
std::string_view nvm_line(JobAction action) {
  switch (action) {
    case JobAction::Install: return "nvm install \"$1\"";
    case JobAction::Uninstall: return "nvm uninstall \"$1\"";
    case JobAction::SetDefault: return "nvm alias default \"$1\"";
    case JobAction::InstallManager: break;
  }
  return {};
}

std::filesystem::path versions_dir(const std::filesystem::path& nvm_dir) { return nvm_dir / "versions" / "node"; }

}  // namespace

Nvm::Nvm(std::filesystem::path nvm_dir, std::string nvm_dir_shown)
    : nvm_dir_(std::move(nvm_dir)), nvm_dir_shown_(std::move(nvm_dir_shown)) {}

std::string Nvm::name() const { return "nvm"; }
std::string Nvm::lang() const { return "node"; }

std::optional<std::string> Nvm::version() const {
  const auto text = read_text_file(nvm_dir_ / "package.json");
  if (!text) return std::nullopt;
  const auto doc = json::parse(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto it = doc->find("version");
  if (it == doc->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::vector<records::InstalledVersion> Nvm::installed() const {
  std::vector<records::InstalledVersion> out;
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : folder_entries(versions_dir(nvm_dir_))) {
    const std::filesystem::path node = entry / kManagerPlatform.nvm_node;
    // A folder without its node program is no usable version, such as one an interrupted install
    // left behind.
    if (!path_exists(node)) continue;
    const std::string name = entry.filename().native();
    if (!utf8::is_valid(name)) continue;
    // The id keeps the "v" of the folder name and the version drops it: v20.11.1 and 20.11.1. The
    // path is that of the program, while the size is taken from the whole folder.
    out.push_back({name, std::string(without_leading_v(name)), node.native(), 0, false});
    folders.push_back(entry);
  }
  // Must come before sorting, since records and folders match by position.
  sizes_.set(out, folders);
  sort_newest_first(out, &records::InstalledVersion::id);
  return out;
}

std::optional<std::string> Nvm::default_version(const std::vector<records::InstalledVersion>& installed) const {
  const auto text = read_text_file(nvm_dir_ / "alias" / "default");
  if (!text) return std::nullopt;
  return resolve_nvm_alias(nvm_dir_, *text, installed, 0);
}

Result<std::vector<records::AvailableVersion>> Nvm::available(const CommandRunner& runner) const {
  auto output = runner.run(nvm_command(nvm_dir_, "nvm ls-remote"));
  if (!output) return cv::unexpected(std::move(output.error()));
  return parse_nvm_ls_remote(*output);
}

ToolCommand Nvm::command(JobAction action, std::string_view version) const {
  const std::string_view line = nvm_line(action);
  if (line.empty()) return failing_command("handled by System::command");
  ToolCommand command = nvm_command(nvm_dir_, line);
  // Follows the word that nvm_command put last, which the shell takes as $0; the version thereby
  // becomes $1.
  command.args.emplace_back(version);
  return command;
}

std::string Nvm::project_file() const { return ".nvmrc"; }
std::string Nvm::project_content(std::string_view version) const { return std::string(version) + "\n"; }

bool Nvm::owns(std::string_view path) const { return path_under(path, versions_dir(nvm_dir_).native()); }

bool Nvm::on_path(const ProbeEnv& probe) const {
  const std::string versions = versions_dir(nvm_dir_).native();
  return std::any_of(probe.path.begin(), probe.path.end(),
                     [&](const std::string& entry) { return path_under(entry, versions); });
}

std::vector<std::string> Nvm::rc_lines() const {
  // The test is made on the real path, though the line shows its display form.
  if (!fits_shell_quotes(nvm_dir_.native())) return {};
  return {"export NVM_DIR=\"" + nvm_dir_shown_ + "\"", "[ -s \"$NVM_DIR/nvm.sh\" ] && . \"$NVM_DIR/nvm.sh\""};
}

// nvm is a function loaded into the shell, so there is no folder of its own to put on the search
// path.
std::vector<std::filesystem::path> Nvm::path_dirs() const { return {}; }

std::unique_ptr<const Nvm> detect_nvm(const ProbeEnv& probe) {
  const std::filesystem::path dir = env_dir(probe, "NVM_DIR", ".nvm");
  if (!is_file(dir / "nvm.sh")) return nullptr;
  return std::make_unique<const Nvm>(dir, display_home_path(probe, dir));
}

ToolCommand nvm_command(const std::filesystem::path& nvm_dir, std::string_view nvm_line) {
  // The folder reaches the script through the environment and needs no quoting in the line.
  // --no-use loads nvm without switching to a version, and && keeps the command from running when
  // loading fails.
  return with_env(tool_command(kManagerPlatform.bash,
                               {"-c", ". \"$NVM_DIR/nvm.sh\" --no-use && " + std::string(nvm_line), "corvantis"}),
                  "NVM_DIR", nvm_dir.native());
}

std::vector<records::AvailableVersion> parse_nvm_ls_remote(std::string_view output) {
  std::vector<records::AvailableVersion> out;
  for (const std::string_view raw : text_lines(output)) {
    std::string_view line = trim(raw);
    while (line.starts_with("->")) line.remove_prefix(2);
    line = trim(line);
    const std::string_view word = line.substr(0, line.find_first_of(" \t\n\v\f\r"));
    // Drops other entries, such as those that begin with "iojs-".
    if (!word.starts_with('v')) continue;
    const std::string_view number = without_leading_v(word);
    if (version_components(number).size() != 3) continue;
    std::optional<std::string> tag;
    const std::size_t open = line.find('(');
    if (open != std::string_view::npos) {
      std::string_view remark = line.substr(open + 1);
      while (remark.ends_with(')')) remark.remove_suffix(1);
      std::string text(trim(remark));
      for (std::size_t at; (at = text.find("Latest LTS")) != std::string::npos;) text.replace(at, 10, "LTS");
      if (text.starts_with("LTS")) tag = std::move(text);
    }
    out.push_back({std::string(word), std::string(number), std::move(tag), {}, false});
  }
  std::reverse(out.begin(), out.end());
  // nvm lists the oldest first, so after the reversal the front is the newest. If it already
  // carries an LTS tag it keeps that, and no record is called latest.
  if (!out.empty() && !out.front().tag) out.front().tag = "latest";
  return out;
}

std::optional<std::string> resolve_nvm_alias(const std::filesystem::path& nvm_dir, std::string_view text,
                                             const std::vector<records::InstalledVersion>& installed, int depth) {
  text = trim(text);
  if (depth >= kAliasDepth || text.empty()) return std::nullopt;
  if (text == "node" || text == "stable") {
    if (installed.empty()) return std::nullopt;
    return installed.front().id;
  }
  // Tested before the numbers, because such a name is always a file in the alias folder:
  // "lts/iron" is read from alias/lts/iron.
  if (text.starts_with("lts/")) return follow_alias_file(nvm_dir, text, installed, depth);
  const auto wanted = version_components(without_leading_v(text));
  // A text without numbers can only be the name of another alias.
  if (wanted.empty()) return follow_alias_file(nvm_dir, text, installed, depth);
  for (const auto& v : installed) {
    const auto have = version_components(without_leading_v(v.id));
    // "v20" gives 20, which matches v20.11.1 before v20.9.0 because the list is newest first. The
    // length test keeps std::equal within the shorter version.
    if (have.size() >= wanted.size() && std::equal(wanted.begin(), wanted.end(), have.begin())) return v.id;
  }
  return std::nullopt;
}

}  // namespace cv::runtimes
