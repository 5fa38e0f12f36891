// The prompt hook that lets open terminals catch up with version changes: the
// script "hook.sh" and the marker "changed" in the hook folder, and the block
// of lines we own at the end of the user's shell start-up file that loads it.
// The start-up file is only ever replaced whole, after a copy beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/runtimes/error.hpp"
#include "cv/runtimes/system.hpp"

namespace cv::runtimes {

inline constexpr std::string_view kBlockStart = "# >>> corvantis >>>";
inline constexpr std::string_view kBlockEnd = "# <<< corvantis <<<";
inline constexpr std::string_view kBlockComment =
    "# Added by Corvantis (Runtimes) so new terminals run your default versions. Remove this block to undo.";

// <ZDOTDIR as the probe reported it, else home>/.zshrc for the shell "zsh",
// else <home>/.bashrc (also for an unsupported shell, which is never written).
std::filesystem::path rc_file_path(const System& system);

// Refuses a shell whose start-up file Corvantis does not write (fish, for
// one): Unsupported "Corvantis can set up only bash and zsh; your shell is X".
Result<> check_shell_supported(const System& system);

// The start-up lines that put `dirs` (as shell lines write them) in front of
// PATH once each, taking them out of where they stood: a new terminal sees them, as the user PATH record reaches
// only sessions after the next login. Dirs that double quotes cannot hold
// safely are left out.
std::vector<std::string> path_rc_lines(const System& system, const std::vector<std::string>& dirs);
// The lines earlier versions wrote for `dirs` (which added a folder only when
// it was not on PATH at all): undo takes them out too.
std::vector<std::string> earlier_path_rc_lines(const System& system, const std::vector<std::string>& dirs);

// The lines of the block (from the first start marker to the first end marker
// after it, or to the end of the text without one) that are its content.
std::vector<std::string> managed_block_lines(std::string_view text);
// The text without the block and the one line break above it: the text as
// it was before `render_rc` added the block.
std::string strip_block(std::string_view text);
// The text with the block, holding its lines and then each given line not yet
// among them, rewritten at the end after one line break.
std::string render_rc(std::string_view text, const std::vector<std::string>& lines);

// Adds the lines to the block. Answers the copy of the old file made, none
// when the file did not exist or nothing changed (then nothing is written).
Result<std::optional<std::filesystem::path>> add_rc_lines(const std::filesystem::path& file,
                                                          const std::vector<std::string>& lines,
                                                          std::string_view stamp);
// Takes the lines out of the block, and the block when no line is left.
// A file that cannot be read has nothing to remove: false.
Result<bool> remove_rc_line(const std::filesystem::path& file, const std::vector<std::string>& lines,
                            std::string_view stamp);
// Copies the file beside it as "<name>.corvantis-bak-<stamp>" (a taken name
// is never replaced); none when there is no file.
Result<std::optional<std::filesystem::path>> backup_rc_file(const std::filesystem::path& file, std::string_view stamp);
// Replaces the file through "<file>.corvantis-tmp", keeping its permissions.
// A link is written through to the file it names.
Result<> write_file_atomically(const std::filesystem::path& file, std::string_view text);

// <XDG_CONFIG_HOME as the probe reported it, else home/.config>/corvantis/shell.
std::filesystem::path hook_dir(const System& system);
std::filesystem::path hook_script_path(const System& system);
// [ -s "P" ] && . "P" with P the script's path as shell lines write it.
std::string hook_source_line(const System& system);
// The script, byte for byte the same on every call.
std::string_view hook_script_text();

Result<> write_hook_script(const System& system);
// Deletes "hook.sh" and "changed"; failures are ignored, the folder stays.
void remove_hook_files(const System& system);
// Writes `text` as the whole marker "changed".
Result<> mark_changed(const System& system, std::string_view text);
// Whether the block of the start-up file holds the source line; a file that
// cannot be read holds nothing.
bool auto_apply_status(const System& system);
// On: the script, then the source line in the block; answers the start-up
// file's backup. A script path the line could not quote safely is refused
// with "bad shell line" before anything is written. Off: the line out, then
// the hook files; answers none.
// Turning on is refused for an unsupported shell before anything is written.
Result<std::optional<std::filesystem::path>> set_auto_apply(const System& system, bool on, std::string_view stamp);

}  // namespace cv::runtimes
