/*
 * Finds a rustup install, reads its toolchains and its default from disk, and turns install,
 * removal, default and update requests into rustup command lines. detect_rustup gathers the paths,
 * version and environment into a RustupInstall, which the Rustup object then holds unchanged. The
 * private rustup method builds each command line, so they share one program and one environment. A
 * toolchain's id is its full folder name and its version is that name without the host part;
 * default_version accepts either. Project files are edited as plain text, so what surrounds the
 * channel value survives.
 */
#include "rustup.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "cv/runtimes/output_text.hpp"
#include "cv/runtimes/paths.hpp"
#include "cv/runtimes/system.hpp"
#include "cv/utf8.hpp"
#include "folder_size.hpp"
#include "manager_files.hpp"
#include "manager_platform.hpp"
#include "trim_char.hpp"
#include "version_order.hpp"

namespace cv::runtimes {

namespace {

constexpr std::array<std::string_view, 7> kHostMarkers = {"-x86_64-",    "-aarch64-",     "-i686-", "-armv7-",
                                                          "-riscv64gc-", "-powerpc64le-", "-s390x-"};
constexpr std::array<std::string_view, 3> kChannels = {"stable", "beta", "nightly"};
constexpr std::string_view kBlanks = " \t\n\v\f\r";

// Both fields are views into the text handed to release_parts and live only as long as that text
// does; parse_check_line copies them into strings before it returns.
struct ReleaseParts {
  std::string_view first_word;
  std::string_view last_piece;
};

// "1.76.0 (07dca489a 2024-02-04)": the number and the date.
ReleaseParts release_parts(std::string_view text) {
  // Trimming comes first so that the number starts at byte 0 and a closing bracket is the last
  // byte, where the loop below looks for it. A text without blanks fills both fields alike:
  // "1.76.0" is first_word and last_piece at once.
  text = trim(text);
  ReleaseParts parts;
  parts.first_word = text.substr(0, text.find_first_of(kBlanks));
  while (text.ends_with(')')) text.remove_suffix(1);
  const std::size_t space = text.rfind(' ');
  parts.last_piece = space == std::string_view::npos ? text : text.substr(space + 1);
  return parts;
}

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  // The size test has to come first, because std::equal reads prefix.size() characters of text
  // without knowing where text ends. The casts keep bytes above 127 from reaching std::tolower as
  // negative numbers, which is undefined.
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

Rustup::Rustup(RustupInstall install) : r_(std::move(install)) {}

std::string Rustup::name() const { return "rustup"; }
std::string Rustup::lang() const { return "rust"; }
std::optional<std::string> Rustup::version() const { return r_.version; }

std::vector<records::InstalledVersion> Rustup::installed() const {
  std::vector<records::InstalledVersion> out;
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : folder_entries(r_.rustup_home / "toolchains")) {
    const std::filesystem::path rustc = entry / kManagerPlatform.rustup_rustc;
    if (!path_exists(rustc)) continue;
    const std::string name = entry.filename().native();
    if (!utf8::is_valid(name)) continue;
    // The folder "stable-x86_64-unknown-linux-gnu" gives that whole name as id and "stable" as
    // version.
    out.push_back({name, strip_host_triple(name), rustc.native(), 0, false});
    folders.push_back(entry);
  }
  // At this point folders[i] is the folder of out[i]. Sorting reorders out alone, so the sizes
  // must be set before it or they would land on the wrong toolchains.
  sizes_.set(out, folders);
  sort_toolchains(out, &records::InstalledVersion::version);
  return out;
}

// The first line whose key is default_toolchain decides, whatever table it stands in. A missing
// file, text that is not UTF-8 or a default that is not installed gives none.
std::optional<std::string> Rustup::default_version(const std::vector<records::InstalledVersion>& installed) const {
  const auto text = read_text_file(r_.rustup_home / "settings.toml");
  if (!text || !utf8::is_valid(*text)) return std::nullopt;
  for (const std::string_view line : text_lines(*text)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || trim(line.substr(0, eq)) != "default_toolchain") continue;
    const std::string_view value = trim_char(trim(line.substr(eq + 1)), '"');
    // The value may be a full name or just a channel: with "stable-x86_64-unknown-linux-gnu"
    // installed, the value "stable" matches its version. The id is returned in both cases. When
    // several toolchains share a channel, the first in the list wins.
    for (const auto& v : installed)
      if (v.id == value || v.version == value) return v.id;
    return std::nullopt;
  }
  return std::nullopt;
}

Result<std::vector<records::AvailableVersion>> Rustup::available(const CommandRunner&) const {
  std::vector<records::AvailableVersion> out;
  for (const auto channel : kChannels) out.push_back({std::string(channel), std::string(channel), {}, {}, false});
  return out;
}

// The one place that joins program, arguments and environment. A command built without it would
// lack the RUSTUP_HOME and CARGO_HOME the probe saw, and could work on another install than the
// one installed() reads.
ToolCommand Rustup::rustup(std::vector<std::string> args) const {
  ToolCommand command = manager_command(r_.program, std::move(args));
  command.env = r_.env;
  return command;
}

ToolCommand Rustup::command(JobAction action, std::string_view version) const {
  const std::string v(version);
  switch (action) {
    case JobAction::Install: return rustup({"toolchain", "install", v});
    case JobAction::Uninstall: return rustup({"toolchain", "uninstall", v});
    case JobAction::SetDefault: return rustup({"default", v});
    // Installing rustup itself cannot be a rustup command, so this case leaves the switch and ends
    // in a command that fails.
    case JobAction::InstallManager: break;
  }
  return failing_command("handled by System::command");
}

std::string Rustup::project_file() const { return "rust-toolchain.toml"; }

std::string Rustup::project_content(std::string_view version) const {
  return "[toolchain]\nchannel = \"" + strip_host_triple(version) + "\"\n";
}

// Scans line by line and remembers whether the current table is [toolchain]. For
// "[toolchain]\nchannel = "1.70"\n" the second line starts at 12 and its opening quote is at 10,
// so the value starts at 22; the closing quote at 15 makes the rest resume at 28, the line break.
// Only the bytes from 22 to 27 are replaced.
std::string Rustup::project_update(std::string_view current, std::string_view version) const {
  const std::string channel = strip_host_triple(version);
  bool in_toolchain = false;
  std::size_t toolchain_end = std::string_view::npos;  // just after the "[toolchain]" line
  std::size_t at = 0;
  while (at < current.size()) {
    const std::size_t lf = current.find('\n', at);
    const std::size_t end = lf == std::string_view::npos ? current.size() : lf;
    const std::string_view line = current.substr(at, end - at);
    const std::size_t first = line.find_first_not_of(" \t");
    const std::string_view body = first == std::string_view::npos ? std::string_view() : line.substr(first);
    if (body.starts_with('[')) {
      // Cutting at "#" lets a header with a comment behind it still count, such as "[toolchain] #
      // pinned". A header of another table switches the flag off, so a channel key there is left
      // alone.
      in_toolchain = trim(body.substr(0, body.find('#'))) == "[toolchain]";
      if (in_toolchain) toolchain_end = lf == std::string_view::npos ? current.size() : lf + 1;
    } else if (in_toolchain && body.starts_with("channel")) {
      // 7 is the length of "channel". The next byte that is not blank must be "=", which rules out
      // longer keys such as "channels".
      const std::size_t eq = body.find_first_not_of(" \t", 7);
      if (eq != std::string_view::npos && body[eq] == '=') {
        // The value runs from its first blank-free byte to the end of its quotes.
        const std::size_t value = body.find_first_not_of(" \t", eq + 1);
        if (value != std::string_view::npos && (body[value] == '"' || body[value] == '\'')) {
          const std::size_t close = body.find(body[value], value + 1);
          if (close != std::string_view::npos) {
            // Three offsets add up here: the line within the file, the indent within the line, and
            // the quote within the body. The old quote character is written back on both sides.
            const std::size_t from = at + first + value;
            const char quote = body[value];
            return std::string(current.substr(0, from)) + quote + channel + quote +
                   std::string(current.substr(from + close - value + 1));
          }
        }
      }
    }
    if (lf == std::string_view::npos) break;
    at = lf + 1;
  }
  const std::string line = "channel = \"" + channel + "\"\n";
  if (toolchain_end != std::string_view::npos) {
    std::string text(current.substr(0, toolchain_end));
    // The header can be the last line and lack a line break; without this one the channel would be
    // glued to "[toolchain]".
    if (!text.ends_with('\n')) text += '\n';
    return text + line + std::string(current.substr(toolchain_end));
  }
  std::string text(current);
  // Closes an unfinished last line, then adds a blank line before the new table. An empty file
  // gets neither and starts with the table.
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  if (!text.empty()) text += '\n';
  return text + "[toolchain]\n" + line;
}

bool Rustup::owns(std::string_view path) const {
  return path_under(path, r_.cargo_bin.native()) || path_under(path, r_.rustup_home.native());
}

bool Rustup::on_path(const ProbeEnv& probe) const {
  return std::any_of(probe.path.begin(), probe.path.end(),
                     [&](const std::string& entry) { return same_dir(entry, r_.cargo_bin.native()); });
}

std::vector<std::string> Rustup::rc_lines() const {
  // The test is made on the real path, while the line below holds the shown form, which may begin
  // with a variable that the shell has to expand.
  if (!fits_shell_quotes(r_.env_script.native())) return {};
  return {". \"" + r_.env_script_shown + "\""};
}

std::vector<std::filesystem::path> Rustup::path_dirs() const { return {r_.cargo_bin}; }

bool Rustup::free_input() const { return true; }

// Collects the output first and parses it afterwards against one reading of the toolchains folder,
// so that folder is not scanned again for each line.
std::optional<Result<std::vector<UpdateSuggestion>>> Rustup::check_updates(const CommandRunner& runner) const {
  std::string text;
  const auto run = runner.run(rustup({"check"}), [&text](std::string_view line) {
    text += line;
    text += '\n';
  });
  const auto toolchains = installed();
  std::vector<UpdateSuggestion> updates;
  for (const std::string_view line : text_lines(text))
    if (auto update = parse_check_line(toolchains, line)) updates.push_back(std::move(*update));
  // A failed run still counts as an answer when its output held an update or at least one " - "
  // status line. Only a failure without such output is passed on as an error; an empty list means
  // that nothing needs an update.
  if (run || !updates.empty() || text.find(" - ") != std::string::npos) return updates;
  return cv::unexpected(run.error());
}

std::optional<ToolCommand> Rustup::upgrade_command(std::string_view version) const {
  // --no-self-update limits the run to the named toolchain and leaves the rustup program as it is.
  return rustup({"update", "--no-self-update", std::string(version)});
}

std::unique_ptr<const Rustup> detect_rustup(const ProbeEnv& probe) {
  const std::filesystem::path cargo_home = env_dir(probe, "CARGO_HOME", ".cargo");
  RustupInstall r;
  r.cargo_bin = cargo_home / "bin";
  const auto found = probe.tools.find("rustup");
  if (found != probe.tools.end()) {
    r.program = found->second.path;
    r.version = version_from_line(found->second.version_line);
  } else if (const auto local = r.cargo_bin / program_file("rustup"); is_file(local)) {
    // This rustup was found by its file alone, without a version line, so version stays empty.
    r.program = local;
  } else {
    return nullptr;
  }
  r.rustup_home = env_dir(probe, "RUSTUP_HOME", ".rustup");
  r.env_script = cargo_home / "env";
  r.env_script_shown = display_home_path(probe, r.env_script);
  // Only variables the probe has are passed on; rustup falls back to its own default folders for
  // the others.
  for (const auto name : {"RUSTUP_HOME", "CARGO_HOME"})
    if (auto value = probe_var(probe, name)) r.env.emplace_back(name, std::move(*value));
  return std::make_unique<const Rustup>(std::move(r));
}

// The cut falls on the dash before the architecture, so dated channels keep their date and no dash
// is left at the end: "nightly-aarch64-apple-darwin" becomes "nightly".
std::string strip_host_triple(std::string_view toolchain) {
  for (const auto marker : kHostMarkers) {
    const std::size_t at = toolchain.find(marker);
    if (at != std::string_view::npos) return std::string(toolchain.substr(0, at));
  }
  return std::string(toolchain);
}

// Takes a line such as "stable-x86_64-unknown-linux-gnu - Update available : 1.75.0 (...) ->
// 1.76.0 (...)" apart from left to right: name, status, then both releases around the arrow. The
// dashes inside a name have no blanks around them, so the first " - " ends the name.
std::optional<UpdateSuggestion> parse_check_line(const std::vector<records::InstalledVersion>& installed,
                                                 std::string_view line) {
  const std::size_t dash = line.find(" - ");
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view name = trim(line.substr(0, dash));
  const std::string_view status = trim(line.substr(dash + 3));
  if (!starts_with_no_case(status, "update available")) return std::nullopt;
  // Also drops the line about rustup itself, whose name is not the id of a toolchain.
  if (std::none_of(installed.begin(), installed.end(), [&](const auto& v) { return v.id == name; }))
    return std::nullopt;
  const std::size_t colon = status.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view change = status.substr(colon + 1);
  const std::size_t arrow = change.find("->");
  if (arrow == std::string_view::npos) return std::nullopt;
  const ReleaseParts old_parts = release_parts(change.substr(0, arrow));
  const ReleaseParts new_parts = release_parts(change.substr(arrow + 2));
  if (new_parts.first_word.empty()) return std::nullopt;
  UpdateSuggestion update{std::string(name), std::string(old_parts.first_word), std::string(name),
                          std::string(new_parts.first_word)};
  // A nightly can change while its number stays the same. Both sides then get their last piece,
  // the date, since the two versions would otherwise read alike.
  if (old_parts.first_word == new_parts.first_word) {
    update.from_version += " " + std::string(old_parts.last_piece);
    update.to_version += " " + std::string(new_parts.last_piece);
  }
  return update;
}

}  // namespace cv::runtimes
