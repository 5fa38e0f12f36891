/*
 * Keeps a marked block of lines in the user's bash or zsh start-up file, and writes the hook
 * script that a line of this block loads. Changes to the block are made in memory by strip_block
 * and render_rc; the file is then backed up and replaced in one step. The hook runs at each prompt
 * and compares a marker file with the value it last saw, and mark_changed writes that marker, so
 * the two sides share only this file. set_auto_apply ties the parts together and sets the order in
 * which script and line come and go.
 */
#include "cv/runtimes/shell_hook.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "backup_file.hpp"
#include "cv/file_io.hpp"
#include "cv/runtimes/paths.hpp"
#include "cv/utf8.hpp"
#include "line_rules.hpp"
#include "manager_files.hpp"

namespace cv::runtimes {

namespace {

// Written to disk as it stands, so it must work in both bash and zsh and must not contain the raw
// string's closing delimiter. The nvm key is stored before "nvm use" runs: a Node version that is
// not installed is reported once, and tried again only when the .nvmrc path or the wanted version
// changes. In bash the PROMPT_COMMAND test keeps a second loading of the script from adding the
// function twice. The marker is read with "|| :" because read reports failure on a line without a
// line break, though it has filled the variable.
constexpr std::string_view kHookScript = R"sh(# Corvantis: make version changes reach terminals that are already open.
# Loaded from the Corvantis block in ~/.bashrc or ~/.zshrc; turn it off in
# Corvantis (Runtimes → "Apply right away in open terminals") or delete that line.
#
# At each prompt, with no extra process unless something changed:
# - after Corvantis changed a version, forget remembered command paths
#   (`hash -r`), so a newly added python3, go… is found;
# - with nvm, use the nearest .nvmrc, else nvm's default alias.

__corvantis_nvm() {
  command -v nvm >/dev/null 2>&1 || return 0
  local dir rc want
  dir="$PWD"
  rc=
  while [ -n "$dir" ]; do
    if [ -f "$dir/.nvmrc" ]; then
      rc="$dir/.nvmrc"
      break
    fi
    dir="${dir%/*}"
  done
  if [ -n "$rc" ]; then
    want="$(<"$rc")"
  elif [ -f "${NVM_DIR:-$HOME/.nvm}/alias/default" ]; then
    want="$(<"${NVM_DIR:-$HOME/.nvm}/alias/default")"
  else
    want=
  fi
  [ "$rc|$want" = "${__CORVANTIS_NVM_KEY-}" ] && return 0
  __CORVANTIS_NVM_KEY="$rc|$want"
  [ -n "$want" ] || return 0
  if ! nvm use --silent "$want" >/dev/null 2>&1 && [ -n "$rc" ]; then
    echo "Corvantis: Node $want from $rc is not installed; run: nvm install $want" >&2
  fi
  return 0
}

__corvantis_prompt() {
  local changed file
  file="${XDG_CONFIG_HOME:-$HOME/.config}/corvantis/shell/changed"
  changed=
  # read is a builtin: an unchanged marker costs no process.
  [ -f "$file" ] && { IFS= read -r changed <"$file" || :; }
  if [ "$changed" != "${__CORVANTIS_CHANGED-}" ]; then
    __CORVANTIS_CHANGED="$changed"
    hash -r 2>/dev/null
  fi
  __corvantis_nvm
}

if [ -n "${ZSH_VERSION-}" ]; then
  autoload -Uz add-zsh-hook && add-zsh-hook precmd __corvantis_prompt
elif [ -n "${BASH_VERSION-}" ]; then
  case ";${PROMPT_COMMAND-};" in
    *";__corvantis_prompt;"*) ;;
    *) PROMPT_COMMAND="__corvantis_prompt${PROMPT_COMMAND:+;$PROMPT_COMMAND}" ;;
  esac
fi
)sh";

constexpr std::string_view kHomePrefix = "$HOME/";

RuntimesError bad_shell_line() { return RuntimesError::Invalid{"bad shell line", Refusal::UnsafeLine}; }

// These characters end a double-quoted string, stay active inside it or break the line. Callers
// first take off a leading "$HOME/", whose dollar sign is meant to expand: "$HOME/bin" passes as
// "bin", while "$HOME/a$b" is refused because of "a$b".
bool unsafe_in_quotes(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return c == '"' || c == '$' || c == '`' || c == '\\' || c == '\n'; });
}

// The start marker's end and the block's end (behind the end marker, or the
// text's end); none without a start marker.
struct BlockSpan {
  std::size_t start;
  std::size_t content;
  // Where the end marker begins, or the size of the text when there is none.
  std::size_t content_end;
  std::optional<std::size_t> end;  // right behind the end marker
};

std::optional<BlockSpan> find_block(std::string_view text) {
  const std::size_t start = text.find(kBlockStart);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t content = start + kBlockStart.size();
  // The search begins behind the start marker, so an end marker standing earlier in the file
  // cannot close the block. Without an end marker the block reaches to the end of the text.
  const std::size_t end = text.find(kBlockEnd, content);
  if (end == std::string_view::npos) return BlockSpan{start, content, text.size(), std::nullopt};
  return BlockSpan{start, content, end, end + kBlockEnd.size()};
}

// The text of a start-up file; missing is empty.
Result<std::string> read_rc(const std::filesystem::path& file) {
  auto text = read_whole_file(file);
  if (text) return std::move(*text);
  // Only a missing file counts as empty. Other errors must stop the caller, which would otherwise
  // replace a file it could not read with one that holds nothing but the block.
  if (text.error() == std::errc::no_such_file_or_directory) return std::string();
  return cv::unexpected(io_error_to_runtimes(text.error()));
}

// Where a write of `file` lands: the file a chain of links ends at.
std::filesystem::path write_target(const std::filesystem::path& file) {
  std::filesystem::path target = file;
  // The limit ends the walk when links point at each other in a circle.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code e;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, e))) break;
    const auto next = std::filesystem::read_symlink(target, e);
    if (e) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

Result<> write_rc(const std::filesystem::path& file, std::string_view text, std::string_view stamp) {
  // A failed backup ends the call before the start-up file is touched.
  if (auto backup = backup_rc_file(file, stamp); !backup) return cv::unexpected(std::move(backup.error()));
  return write_file_atomically(file, text);
}

}  // namespace

std::filesystem::path rc_file_path(const System& system) {
  // ZDOTDIR matters to zsh alone. Shells other than zsh all lead to .bashrc, even ones that cannot
  // be set up, so this path does not tell whether the shell is supported; check_shell_supported
  // does.
  if (system.shell() != "zsh") return system.home() / ".bashrc";
  const auto zdotdir = probe_var(system.probe, "ZDOTDIR");
  return (zdotdir ? std::filesystem::path(*zdotdir) : system.home()) / ".zshrc";
}

Result<> check_shell_supported(const System& system) {
  if (supported_shell(system.shell())) return {};
  return cv::unexpected(
      RuntimesError::Unsupported{"Corvantis can set up only bash and zsh; your shell is " + system.shell(),
                                 Refusal::ShellUnsupported,
                                 {{"shell", system.shell()}}});
}

// Each line moves its folder to the front of PATH unless it is first already. With "/a" wanted and
// PATH "/x:/a:/y", the colons added around PATH let ":/a:" match in any position; the replacement
// leaves ":/x:/y:", the outer colons go, and the result is "/a:/x:/y". An empty rest adds no
// colon, since an empty PATH entry would mean the current folder.
std::vector<std::string> path_rc_lines(const System& system, const std::vector<std::string>& dirs) {
  std::vector<std::string> unique;
  // Of folders that same_dir finds equal, the first one stays, which keeps the highest place asked
  // for.
  for (const auto& dir : dirs)
    if (std::none_of(unique.begin(), unique.end(), [&](const std::string& u) { return same_dir(u, dir); }))
      unique.push_back(dir);
  std::vector<std::string> lines;
  // Each line puts its folder first, so the last folder asked for comes first in the file.
  for (auto it = unique.rbegin(); it != unique.rend(); ++it) {
    const std::string& dir = *it;
    const std::string shown = display_home_path(system, dir);
    std::string_view rest = shown;
    if (rest.starts_with(kHomePrefix)) rest.remove_prefix(kHomePrefix.size());
    // A folder that cannot be written between double quotes is left out without an error, so the
    // result can be shorter than the list of folders.
    if (unsafe_in_quotes(rest)) continue;
    // Moved to the front also when it is on PATH already, behind another copy of the
    // runtime (an older toolchain's folder the file adds above the block).
    // The folder goes through a variable: in zsh a "/" of the pattern itself ends it.
    lines.push_back("case \":$PATH:\" in \":" + shown + ":\"*) ;; *) __corvantis_dir=\"" + shown +
                    "\"; PATH=\":$PATH:\"; PATH=${PATH//\":$__corvantis_dir:\"/:}; PATH=${PATH#:}; PATH=${PATH%:}; "
                    "export PATH=\"$__corvantis_dir${PATH:+:$PATH}\"; unset __corvantis_dir ;; esac");
  }
  return lines;
}

// These lines leave a folder alone wherever it stands on PATH and put it first only when it is
// missing, unlike those of path_rc_lines. They follow the order of dirs, one for each entry, with
// repeated folders kept.
std::vector<std::string> earlier_path_rc_lines(const System& system, const std::vector<std::string>& dirs) {
  std::vector<std::string> lines;
  for (const auto& dir : dirs) {
    const std::string shown = display_home_path(system, dir);
    lines.push_back("case \":$PATH:\" in *\":" + shown + ":\"*) ;; *) export PATH=\"" + shown + ":$PATH\" ;; esac");
  }
  return lines;
}

std::vector<std::string> managed_block_lines(std::string_view text) {
  const auto block = find_block(text);
  if (!block) return {};
  return block_lines(text.substr(block->content, block->content_end - block->content));
}

std::string strip_block(std::string_view text) {
  const auto block = find_block(text);
  if (!block) return std::string(text);
  // The one line break `render_rc` put before the block.
  std::string_view before = text.substr(0, block->start);
  // Only one line break goes: "a\n" followed by the separator and the block gives "a\n" back, and
  // "a" without a final line break gives "a".
  if (before.ends_with('\n')) before.remove_suffix(1);
  std::string_view after;
  if (block->end) {
    after = text.substr(*block->end);
    if (after.starts_with('\n')) after.remove_prefix(1);
  }
  std::string out(before);
  out += after;
  return out;
}

// Lines already in the block keep their place and new ones follow, each added once. The block is
// always written at the end, so text that stood behind it now comes before it.
std::string render_rc(std::string_view text, const std::vector<std::string>& lines) {
  auto managed = managed_block_lines(text);
  for (const auto& line : lines)
    if (std::find(managed.begin(), managed.end(), line) == managed.end()) managed.push_back(line);
  std::string out = strip_block(text);
  // One line break, which `strip_block` takes away again: the text around
  // the block comes back byte for byte, its last line break or its lack and
  // its blank lines with it. After a final line break it is a blank line.
  if (!out.empty()) out += '\n';
  const auto add = [&](std::string_view line) {
    out += line;
    out += '\n';
  };
  add(kBlockStart);
  add(kBlockComment);
  for (const auto& line : managed) add(line);
  add(kBlockEnd);
  return out;
}

Result<std::optional<std::filesystem::path>> add_rc_lines(const std::filesystem::path& file,
                                                          const std::vector<std::string>& lines,
                                                          std::string_view stamp) {
  // A line break would turn one entry into two, and a marker inside a line would make find_block
  // see the block start or end in the wrong place. This is checked before the file is read.
  for (const auto& line : lines)
    if (line.find('\n') != std::string::npos || line.find(kBlockStart) != std::string::npos ||
        line.find(kBlockEnd) != std::string::npos)
      return cv::unexpected(bad_shell_line());
  auto old = read_rc(file);
  if (!old) return cv::unexpected(std::move(old.error()));
  const std::string text = render_rc(*old, lines);
  // The empty result has two meanings: nothing had to change, or the file did not exist before and
  // there was nothing to back up.
  if (text == *old) return std::nullopt;
  auto backup = backup_rc_file(file, stamp);
  if (!backup) return cv::unexpected(std::move(backup.error()));
  if (auto written = write_file_atomically(file, text); !written) return cv::unexpected(std::move(written.error()));
  return std::move(*backup);
}

Result<bool> remove_rc_line(const std::filesystem::path& file, const std::vector<std::string>& lines,
                            std::string_view stamp) {
  auto old = read_whole_file(file);
  // A file that is missing or cannot be read has no line to remove, so it gives false and not an
  // error.
  if (!old) return false;
  const auto managed = managed_block_lines(*old);
  const auto kept = remove_block_lines(managed, lines);
  if (kept.size() == managed.size()) return false;
  const std::string stripped = strip_block(*old);
  // render_rc gets the stripped text, because it merges in the lines of a block it finds; given
  // the old text it would bring the removed lines back. When no line is kept, the markers go as
  // well.
  const std::string text = kept.empty() ? stripped : render_rc(stripped, kept);
  if (auto written = write_rc(file, text, stamp); !written) return cv::unexpected(std::move(written.error()));
  return true;
}

Result<std::optional<std::filesystem::path>> backup_rc_file(const std::filesystem::path& file, std::string_view stamp) {
  struct stat st {};
  // No file means nothing to save, which is a success without a path.
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  auto bytes = read_whole_file(file);
  if (!bytes) return cv::unexpected(io_error_to_runtimes(bytes.error()));
  const std::string name = utf8::is_valid(file.filename().native()) ? file.filename().string() : std::string("rc");
  // The copy lies beside the start-up file and gets its permission bits, so a private file does
  // not become readable to others through its backup.
  auto copy = write_backup_file(file.parent_path(), name + ".corvantis-bak-", stamp, "", *bytes, st.st_mode & 07777);
  if (!copy) return cv::unexpected(std::move(copy.error()));
  return std::optional<std::filesystem::path>(std::move(*copy));
}

// Writes the whole text beside the target and renames it into place. Both names are in one folder,
// so the rename stays within a file system and a starting shell reads either the old text or the
// new one, not a half-written file.
Result<> write_file_atomically(const std::filesystem::path& file, std::string_view text) {
  const std::filesystem::path target = write_target(file);
  std::filesystem::path temporary = target;
  temporary += ".corvantis-tmp";
  // write_whole_file returns an error code, so here a true value means failure, the reverse of a
  // Result.
  if (const auto e = write_whole_file(temporary, text)) return cv::unexpected(io_error_to_runtimes(e));
  struct stat st {};
  // The mode is copied before the rename, so that the file does not appear under its real name
  // with other permissions. A new file keeps the mode it was created with.
  if (::stat(target.c_str(), &st) == 0) (void)::chmod(temporary.c_str(), st.st_mode & 07777);
  if (std::rename(temporary.c_str(), target.c_str()) != 0) return cv::unexpected(io_error_to_runtimes(errno_code()));
  return {};
}

// The hook script builds the same path by itself, from XDG_CONFIG_HOME or ~/.config and
// "corvantis/shell/changed". A change to the folder names here has to be made there too, or
// prompts would watch the wrong file.
std::filesystem::path hook_dir(const System& system) {
  return env_dir(system.probe, "XDG_CONFIG_HOME", ".config") / "corvantis" / "shell";
}

std::filesystem::path hook_script_path(const System& system) { return hook_dir(system) / "hook.sh"; }

// The "-s" test lets a shell start quietly when the script is gone or empty. auto_apply_status
// looks for exactly this text, so with another wording it would report existing blocks as switched
// off.
std::string hook_source_line(const System& system) {
  const std::string p = display_home_path(system, hook_script_path(system));
  return "[ -s \"" + p + "\" ] && . \"" + p + "\"";
}

std::string_view hook_script_text() { return kHookScript; }

Result<> write_hook_script(const System& system) {
  const auto script = hook_script_path(system);
  std::error_code e;
  std::filesystem::create_directories(script.has_parent_path() ? script.parent_path() : ".", e);
  if (e) return cv::unexpected(io_error_to_runtimes(e));
  if (const auto written = write_whole_file(script, kHookScript)) return cv::unexpected(io_error_to_runtimes(written));
  return {};
}

// Errors are ignored because the files may be gone already. The folder itself stays.
void remove_hook_files(const System& system) {
  std::error_code ignored;
  std::filesystem::remove(hook_script_path(system), ignored);
  std::filesystem::remove(hook_dir(system) / "changed", ignored);
}

// A prompt reads only the first line and acts when it differs from the last one it saw, so text
// has to differ there from the text before it to have an effect.
Result<> mark_changed(const System& system, std::string_view text) {
  const auto dir = hook_dir(system);
  std::error_code e;
  std::filesystem::create_directories(dir, e);
  if (e) return cv::unexpected(io_error_to_runtimes(e));
  if (const auto written = write_whole_file(dir / "changed", text))
    return cv::unexpected(io_error_to_runtimes(written));
  return {};
}

// Looks only at the start-up file of the current shell, and not at whether the hook script exists.
bool auto_apply_status(const System& system) {
  const auto text = read_whole_file(rc_file_path(system));
  if (!text) return false;
  const auto lines = managed_block_lines(*text);
  return std::find(lines.begin(), lines.end(), hook_source_line(system)) != lines.end();
}

Result<std::optional<std::filesystem::path>> set_auto_apply(const System& system, bool on, std::string_view stamp) {
  const std::string line = hook_source_line(system);
  if (on) {
    // Only switching on needs a supported shell; switching off skips this check.
    if (auto supported = check_shell_supported(system); !supported) return cv::unexpected(std::move(supported.error()));
    const std::string shown = display_home_path(system, hook_script_path(system));
    std::string_view rest = shown;
    if (rest.starts_with(kHomePrefix)) rest.remove_prefix(kHomePrefix.size());
    if (unsafe_in_quotes(rest)) return cv::unexpected(bad_shell_line());
    // The script is written before the line that loads it, so a failure here leaves the start-up
    // file unchanged.
    if (auto written = write_hook_script(system); !written) return cv::unexpected(std::move(written.error()));
    return add_rc_lines(rc_file_path(system), {line}, stamp);
  }
  // Off runs the other way round: the line goes first, and if that fails the script stays for the
  // line that still loads it. A backup made on this path is not reported to the caller.
  if (auto removed = remove_rc_line(rc_file_path(system), {line}, stamp); !removed)
    return cv::unexpected(std::move(removed.error()));
  remove_hook_files(system);
  return std::nullopt;
}

}  // namespace cv::runtimes
