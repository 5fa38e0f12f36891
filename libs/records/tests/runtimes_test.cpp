/*
 * Pins the JSON text of the records for language runtimes: what is installed, what can be
 * installed, running jobs, and changes to shell setup. Each case builds a record, writes it with
 * to_json and compares the whole string, so keys must keep their order and empty optionals must
 * appear as null. Many initializers stop before the last members, and the expected text then shows
 * what the defaults of those members look like.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cv/records/runtimes.hpp"
#include "golden.hpp"

namespace cv::records {
namespace {

using json::to_json;
using testing::expect_written;

// Varies just the percent, so the progress cases share all the other values. The members after
// from are left to their defaults and appear as null in the output.
RuntimeJob job(std::optional<float> percent) {
  return {"node", "install", "22.1.0", true, percent, "Downloading…", std::nullopt, false, 1700000000000, std::nullopt};
}

TEST(RuntimesRecords, WrittenForms) {
  // The sparse case: optionals are empty and lists have no entries. Arguments are positional, so a
  // new member in the middle of Runtime would shift the values here.
  const Runtime bare{"go", "Go", {}, {}, {}, {}, {}, {}, false, {}, "mise", true, {}, false};
  // The dense case, with nested records filled in. The notice names its members because it skips
  // cause, which must then be written as null.
  const Runtime managed{"node",
                        "Node.js",
                        "nvm",
                        "1.1.12",
                        ActiveVersion{"22.1.0", "C:\\nvm\\v22.1.0\\node.exe", true},
                        "22.1.0",
                        {{"v22.1.0", "22.1.0", "C:\\nvm\\v22.1.0", 94371840, true}},
                        RuntimeIssue{"shadowed", "22.1.0", {"C:\\nvm\\v22.1.0"}},
                        false,
                        ".nvmrc",
                        {},
                        false,
                        {{.code = "no_version", .program = "node", .argument = "--version", .seconds = 3}},
                        true};
  // Percent is a float and must be written with the shortest digits for a float: 0.1f widened to
  // double would give 0.10000000149011612 instead of 0.1, and 13.1f has the same problem. Whole
  // values keep .0, and NaN becomes null. The SIGKILL text needs the delimiter j, because its )"
  // would end a plain raw string early. For an active version, a null error means none was
  // recorded, while "" with exit status 2 is a program that failed without a message; the two must
  // stay distinct. The line break in a pin's content is kept and escaped.
  expect_written({
      {"language without manager", to_json(bare),
       R"({"id":"go","name":"Go","manager":null,"managerVersion":null,"active":null,"default":null,"installed":[],)"
       R"("issue":null,"freeInput":false,"projectFile":null,"installManager":"mise","addable":true,"notices":[],"pathAdded":false,"switches":null})"},
      {"managed language", to_json(managed),
       R"({"id":"node","name":"Node.js","manager":"nvm","managerVersion":"1.1.12",)"
       R"("active":{"version":"22.1.0","path":"C:\\nvm\\v22.1.0\\node.exe","managed":true,"error":null,"exitStatus":null},"default":"22.1.0",)"
       R"("installed":[{"id":"v22.1.0","version":"22.1.0","path":"C:\\nvm\\v22.1.0","bytes":94371840,"isDefault":true,"linked":false}],)"
       R"("issue":{"kind":"shadowed","expected":"22.1.0","fix":["C:\\nvm\\v22.1.0"]},"freeInput":false,)"
       R"("projectFile":".nvmrc","installManager":null,"addable":false,"notices":[{"code":"no_version","program":"node","cause":null,"argument":"--version","seconds":3}],"pathAdded":true,"switches":null})"},
      {"notice of a terminal that could not be read",
       to_json(RuntimeNotice{.code = "terminal_unread", .program = "bash", .cause = "timeout", .seconds = 4}),
       R"({"code":"terminal_unread","program":"bash","cause":"timeout","argument":null,"seconds":4})"},
      {"notice without a time",
       to_json(RuntimeNotice{.code = "terminal_unread", .program = "fish", .cause = "unsupported"}),
       R"({"code":"terminal_unread","program":"fish","cause":"unsupported","argument":null,"seconds":null})"},
      {"versions",
       to_json(VersionsList{
           {{"3.12.4", "3.12.4", "latest", "3.12", true}, {"3.13.0", "3.13.0", {}, "3.13", false}}, 42, true}),
       R"({"versions":[{"id":"3.12.4","version":"3.12.4","tag":"latest","line":"3.12","installed":true},)"
       R"({"id":"3.13.0","version":"3.13.0","tag":null,"line":"3.13","installed":false}],"fetchedAt":42,"stale":true})"},
      {"upgrade", to_json(VersionChange{"rust", "1.78-x86_64", "1.78.0", "stable", "1.79.0"}),
       R"({"lang":"rust","from":"1.78-x86_64","fromVersion":"1.78.0","to":"stable","toVersion":"1.79.0"})"},
      {"job without progress", to_json(job(std::nullopt)),
       R"({"lang":"node","action":"install","version":"22.1.0","running":true,"percent":null,"line":"Downloading…",)"
       R"("error":null,"cancelled":false,"startedAt":1700000000000,"from":null,"signal":null,"reason":null})"},
      {"failed upgrade", to_json(RuntimeJob{"python", "upgrade", "3.13", false, 0.1f, "", "exit 1", true, 5, "3.12"}),
       R"({"lang":"python","action":"upgrade","version":"3.13","running":false,"percent":0.1,"line":"",)"
       R"("error":"exit 1","cancelled":true,"startedAt":5,"from":"3.12","signal":null,"reason":null})"},
      {"job ended from outside",
       to_json(RuntimeJob{"node", "install", "22.2.0", false, 13.1f, "", "mise was ended from outside (SIGKILL)", false,
                          5, std::nullopt, "SIGKILL"}),
       R"({"lang":"node","action":"install","version":"22.2.0","running":false,"percent":13.1,"line":"",)"
       R"j("error":"mise was ended from outside (SIGKILL)","cancelled":false,"startedAt":5,"from":null,"signal":"SIGKILL","reason":null})j"},
      {"a program that does not start",
       to_json(ActiveVersion{"", "/home/a/.cargo/bin/rustc", true, "error: no default is configured", 1}),
       R"({"version":"","path":"/home/a/.cargo/bin/rustc","managed":true,"error":"error: no default is configured",)"
       R"("exitStatus":1})"},
      {"a program that does not start and says nothing", to_json(ActiveVersion{"", "/usr/bin/ruby", false, "", 2}),
       R"({"version":"","path":"/usr/bin/ruby","managed":false,"error":"","exitStatus":2})"},
      {"whole percent", to_json(job(42.0f).percent), "42.0"},
      {"fractional percent", to_json(job(12.5f).percent), "12.5"},
      {"not a number percent", to_json(job(std::nanf("")).percent), "null"},
      {"no job yet", to_json(std::optional<RuntimeJob>{}), "null"},
      {"project pin", to_json(ProjectPin{"D:\\app\\.nvmrc", "v22\n"}),
       R"({"file":"D:\\app\\.nvmrc","content":"v22\n"})"},
      {"unreadable pin", to_json(ProjectPin{"D:\\app\\.nvmrc", {}}), R"({"file":"D:\\app\\.nvmrc","content":null})"},
      {"applied without backup", to_json(ShellApplied{"HKCU\\Environment\\Path", {}, true}),
       R"({"file":"HKCU\\Environment\\Path","backup":null,"nextLogin":true,"stillRuns":null})"},
      {"path fix", to_json(ShellFix{"path", "HKEY_CURRENT_USER\\Environment\\Path", {"C:\\a", "C:\\b"}, {}}),
       R"({"kind":"path","file":"HKEY_CURRENT_USER\\Environment\\Path","lines":["C:\\a","C:\\b"],"current":[],"own":[]})"},
      {"auto apply", to_json(AutoApply{true, "~/.bashrc", ". \"$HOME/hook.sh\"", "/home/z/hook.sh", {}}),
       R"({"on":true,"file":"~/.bashrc","line":". \"$HOME/hook.sh\"","script":"/home/z/hook.sh","unsupported":null})"},
      {"auto apply for a shell it cannot set up", to_json(AutoApply{false, "~/.bashrc", "", "", "fish"}),
       R"({"on":false,"file":"~/.bashrc","line":"","script":"","unsupported":"fish"})"},
  });
}

}  // namespace
}  // namespace cv::records
