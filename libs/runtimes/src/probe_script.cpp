#include "cv/runtimes/probe_script.hpp"

#include "cv/runtimes/paths.hpp"
#include "cv/runtimes/runner.hpp"

namespace cv::runtimes {

std::string powershell_probe_script() {
  // PowerShell writes a TAB as backtick-t inside double quotes.
  constexpr std::string_view tab = "`t";
  std::string s;
  const auto line = [&s](std::string_view text) {
    s += text;
    s += '\n';
  };
  line("$ErrorActionPreference = 'SilentlyContinue'");
  line("[Console]::OutputEncoding = [Text.Encoding]::UTF8");
  line(
      "$env:Path = [Environment]::GetEnvironmentVariable('Path','Machine') + ';' + "
      "[Environment]::GetEnvironmentVariable('Path','User')");
  line("Write-Output '" + std::string(kProbeStart) + "'");
  line("Write-Output (\"PATH" + std::string(tab) + "\" + $env:Path)");
  for (const auto name : kProbeVars)
    line("Write-Output (\"VAR" + std::string(tab) + std::string(name) + std::string(tab) +
         "\" + [Environment]::GetEnvironmentVariable('" + std::string(name) + "'))");
  for (const auto& tool : kProbeTools) {
    line("$c = Get-Command '" + std::string(tool.name) +
         "' -CommandType Application | Where-Object { $_.Source -notlike '*\\WindowsApps\\*' } | Select-Object "
         "-First 1");
    line("if ($c) { $l = (& $c.Source " + std::string(tool.version_arg) +
         " 2>&1 | Select-Object -First 1); Write-Output (\"BIN" + std::string(tab) + std::string(tool.name) +
         std::string(tab) + "\" + $c.Source + \"" + std::string(tab) + "\" + $l) }");
  }
  line("Write-Output '" + std::string(kProbeEnd) + "'");
  return s;
}

std::string sh_probe_script() {
  std::string s;
  const auto line = [&s](std::string_view text) {
    s += text;
    s += '\n';
  };
  // The shell's own complaints would land in the output between records.
  line("exec 2>/dev/null </dev/null");
  line("set -f");
  line("cv_tab=$(printf '\\t')");
  line("cv_nl='");
  line("'");
  // Each program answers within its own limit, so one that hangs costs
  // only its own line.
  line("cv_timeout=");
  line("for cv_t in /usr/bin/timeout /bin/timeout; do");
  line("  if [ -x \"$cv_t\" ]; then cv_timeout=$cv_t; break; fi");
  line("done");
  // Without a limit given, nothing to enforce it with.
  line("[ -n \"${CV_TOOL_LIMIT-}\" ] || cv_timeout=");
  // cv_error_line <output>: what a program that failed says of it: its first
  // line that speaks of an error (rustup's "error: ...", mise's "mise ERROR
  // ..."), else its first line with a word, else nothing (its status says it).
  line("cv_error_line() {");
  line("  cv_first=");
  line("  cv_rest=$1$cv_nl");
  line("  while [ -n \"$cv_rest\" ]; do");
  line("    cv_l=${cv_rest%%\"$cv_nl\"*}");
  line("    cv_rest=${cv_rest#*\"$cv_nl\"}");
  line("    case $cv_l in *[Ee][Rr][Rr][Oo][Rr]*) printf '%s' \"$cv_l\"; return 0 ;; esac");
  line("    case $cv_first:$cv_l in :*[A-Za-z0-9]*) cv_first=$cv_l ;; esac");
  line("  done");
  line("  printf '%s' \"$cv_first\"");
  line("}");
  // cv_bin <index> <tool> <version argument>: the tool's BIN line, after its
  // index, when the search path has it.
  line("cv_bin() {");
  line("  cv_ifs=$IFS");
  line("  IFS=:");
  line("  for cv_dir in $PATH; do");
  line("    case $cv_dir in /*) ;; *) continue ;; esac");
  line("    case $cv_dir in */) cv_dir=${cv_dir%/} ;; esac");
  line("    if [ -f \"$cv_dir/$2\" ] && [ -x \"$cv_dir/$2\" ]; then");
  line("      IFS=$cv_ifs");
  line("      if [ -n \"$cv_timeout\" ]; then");
  line(
      "        cv_out=$(\"$cv_timeout\" -k 1 \"$CV_TOOL_LIMIT\" \"$cv_dir/$2\" \"$3\" 2>&1 </dev/null; echo \"@@$?\")");
  line("      else");
  line("        cv_out=$(\"$cv_dir/$2\" \"$3\" 2>&1 </dev/null; echo \"@@$?\")");
  line("      fi");
  line("      cv_status=${cv_out##*@@}");
  line("      cv_out=${cv_out%@@*}");
  line("      printf '%s\\tBIN\\t%s\\t%s\\t%s\\n' \"$1\" \"$2\" \"$cv_dir/$2\" \"${cv_out%%\"$cv_nl\"*}\"");
  line("      case $cv_timeout:$cv_status in");
  line("        ?*:124 | ?*:137) printf '%s\\tFAIL\\t%s\\ttimeout\\n' \"$1\" \"$2\" ;;");
  line("        *:0) ;;");
  line(
      "        *) printf '%s\\tFAIL\\t%s\\texit\\t%s\\t%s\\n' \"$1\" \"$2\" \"$cv_status\" \"$(cv_error_line \"$cv_out\")\" ;;");
  line("      esac");
  line("      return 0");
  line("    fi");
  line("  done");
  line("  IFS=$cv_ifs");
  line("}");
  line("printf '%s\\n' '" + std::string(kProbeStart) + "'");
  line("printf 'PATH\\t%s\\n' \"$PATH\"");
  for (const auto name : kProbeVars)
    line("printf 'VAR\\t%s\\t%s\\n' " + std::string(name) + " \"${" + std::string(name) + "-}\"");
  // The programs answer at the same time: version managers' shims can take
  // a good part of a second each. Their lines are put back in order after.
  line("cv_found=$(");
  std::string indices;
  for (std::size_t i = 0; i < kProbeTools.size(); ++i) {
    line("cv_bin " + std::to_string(i) + " " + std::string(kProbeTools[i].name) + " " +
         std::string(kProbeTools[i].version_arg) + " &");
    indices += (i > 0 ? " " : "") + std::to_string(i);
  }
  line("wait");
  line(")");
  line("for cv_i in " + indices + "; do");
  line("  printf '%s\\n' \"$cv_found\" | while IFS= read -r cv_l; do");
  line("    case $cv_l in \"$cv_i$cv_tab\"*) printf '%s\\n' \"${cv_l#*\"$cv_tab\"}\" ;; esac");
  line("  done");
  line("done");
  line("printf '%s\\n' '" + std::string(kProbeEnd) + "'");
  return s;
}

ProbeEnv run_probe_script(const std::filesystem::path& home, std::string shell, const ProbeRun& run) {
  JobControl control;
  control.limit = run.limit;
  ToolCommand command = tool_command("/bin/sh", {"-c", sh_probe_script()});
  command.base = run.base;
  command.end_leftovers = true;
  if (run.search_path) command = with_env(std::move(command), "PATH", *run.search_path);
  const auto seconds = std::chrono::duration<double>(run.tool_limit).count();
  command = with_env(std::move(command), "CV_TOOL_LIMIT", std::to_string(seconds));
  auto output = run_tool(control, command, [](std::string_view) {});
  ProbeEnv probe = parse_probe_output(output ? *output : std::string(), kPathListSeparator);
  probe.home = home;
  probe.shell = std::move(shell);
  return probe;
}

}  // namespace cv::runtimes
