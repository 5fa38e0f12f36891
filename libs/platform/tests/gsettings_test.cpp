#include "cv/platform/gsettings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cv/platform/testing/fake_gsettings.hpp"

namespace cv::platform {
namespace {

using testing::fails;
using testing::FakeGsettings;
using testing::prints;

using Strings = std::vector<std::string>;

std::string answer(const cv::expected<std::string, std::string>& r) { return r ? "ok " + *r : "error " + r.error(); }

TEST(RunGsettings, AnswersTheProgramsOutputOrItsStatusAndErrors) {
  // Each entry pairs the exact arguments with the shell text that answers them.
  FakeGsettings fake({
      {{"get", "org.example", "list"}, prints("  @as []  \n")},
      {{"get", "org.example", "bad"}, "    printf 'caf\\351 \\377\\n'"},
      {{"set", "org.example", "key", "'it\\'s'"}, fails(1, "  No such key \xE2\x80\x9Ckey\xE2\x80\x9D  ")},
      {{"list-recursively", "org.example"}, fails(3, "")},
      // Much output on both pipes: neither may stall the other.
      {{"get", "org.example", "big"},
       "    head -c 300000 /dev/zero | tr '\\0' e >&2\n    head -c 300000 /dev/zero | tr '\\0' o"},
  });
  EXPECT_EQ(answer(gsettings_get("org.example", "list")), "ok @as []");
  // The bytes 351 and 377 (octal) are not UTF-8 here, so each comes back as one U+FFFD instead of
  // failing the call.
  EXPECT_EQ(answer(gsettings_get("org.example", "bad")), "ok caf\xEF\xBF\xBD \xEF\xBF\xBD");
  const auto set = gsettings_set("org.example", "key", "'it\\'s'");
  // The error shows the arguments joined by blanks just as they were passed, then the program's
  // trimmed error output.
  EXPECT_EQ(set ? "ok" : set.error(),
            "gsettings set org.example key 'it\\'s': No such key \xE2\x80\x9Ckey\xE2\x80\x9D");
  // A failure that prints nothing still names the command, and the blank after the colon stays.
  EXPECT_EQ(answer(gsettings_list_recursively("org.example")), "error gsettings list-recursively org.example: ");
  // 300000 bytes are more than a Linux pipe holds by default, so a reader that drained one pipe to
  // its end before the other would hang here.
  EXPECT_EQ(answer(gsettings_get("org.example", "big")), "ok " + std::string(300000, 'o'));
  // No entry above answers this call, yet it succeeds; the recorded calls below prove that it
  // reached the program.
  EXPECT_TRUE(gsettings_reset_recursively("org.example:/a/b/"));
  EXPECT_EQ(fake.calls(), (Strings{"get | org.example | list", "get | org.example | bad",
                                   "set | org.example | key | 'it\\'s'", "list-recursively | org.example",
                                   "get | org.example | big", "reset-recursively | org.example:/a/b/"}));
}

TEST(RunGsettings, AProgramThatCannotStartIsAnError) {
  FakeGsettings fake;
  // With the program gone and PATH cut down to this one folder, a gsettings installed on the
  // machine cannot be found instead.
  std::filesystem::remove(fake.dir() / "gsettings");
  const char* path = std::getenv("PATH");
  // Copied before PATH changes, as setenv may invalidate the pointer getenv gave.
  const std::string saved = path ? path : "";
  ::setenv("PATH", fake.dir().c_str(), 1);
  const auto r = gsettings_get("org.example", "list");
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(answer(r), "error cannot run gsettings: No such file or directory");
}

TEST(GsettingsText, ListsAndQuotedStrings) {
  struct List {
    const char* name;
    const char* text;
    Strings items;
  };
  // Items lose their blanks and all quotes around them, so ''y'' gives y, and items left empty are
  // dropped. Text that is no list gives no items, not an error.
  const List lists[] = {
      {"the empty list as gsettings prints it", "@as []", {}},
      {"two paths", "['/a/corvantis-notes/', '/b/other/']", {"/a/corvantis-notes/", "/b/other/"}},
      {"the type prefix repeated, blanks around", "  @as@as ['x']  ", {"x"}},
      {"double quotes and empty items", R"([ "x" ,, '' , ''y''])", {"x", "y"}},
      {"not a list", "nothing", {}},
      {"an opening bracket alone", "[", {}},
  };
  for (const auto& l : lists) EXPECT_EQ(parse_gsettings_list(l.text), l.items) << l.name;

  struct Quoted {
    const char* name;
    const char* text;
    Strings runs;
  };
  // Unlike the list parser, this one keeps an empty run and treats only single quotes as
  // delimiters: "a" 'b"c' gives just b"c.
  const Quoted quoted[] = {
      {"a list of accelerators", "['<Super>Up', '<Alt>F1']", {"<Super>Up", "<Alt>F1"}},
      {"a backslash takes the next character", R"('it\'s a \\ b')", {"it's a \\ b"}},
      {"an unclosed run counts", "'open", {"open"}},
      {"double quotes are ordinary", R"("a" 'b"c')", {"b\"c"}},
      {"no quotes", "@as []", {}},
      {"an empty run", "''", {""}},
  };
  for (const auto& q : quoted) EXPECT_EQ(quoted_strings(q.text), q.runs) << q.name;
}

TEST(GsettingsText, ValuesWritten) {
  struct Case {
    const char* name;
    std::string written;
    std::string expected;
  };
  const Strings own = {"/p/corvantis-notes/", "/p/corvantis-clipboard/"};
  // The two quoting styles differ. A GVariant string puts a backslash before a quote, while the
  // shell allows no escape inside single quotes, so shell_join closes the run, adds \' and opens
  // it again: it's becomes 'it'\''s'.
  const Case cases[] = {
      {"a plain string", gvariant_quote("Corvantis: notes"), "'Corvantis: notes'"},
      {"quotes and backslashes", gvariant_quote(R"(a'b\c)"), R"('a\'b\\c')"},
      {"a list", gvariant_list(own), "['/p/corvantis-notes/', '/p/corvantis-clipboard/']"},
      {"the empty list", gvariant_list({}), "[]"},
      {"plain words stay", shell_join(Strings{"/usr/bin/corvantis", "toggle", "quick-note"}),
       "/usr/bin/corvantis toggle quick-note"},
      {"every plain character", shell_join(Strings{"aZ09/._-+=:,@"}), "aZ09/._-+=:,@"},
      {"a blank is quoted", shell_join(Strings{"/opt/my apps/corvantis", "toggle", "notes"}),
       "'/opt/my apps/corvantis' toggle notes"},
      {"a single quote inside", shell_join(Strings{"it's"}), R"('it'\''s')"},
      {"the empty word", shell_join(Strings{"", "x"}), "'' x"},
      {"a dollar sign", shell_join(Strings{"$HOME"}), "'$HOME'"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

}  // namespace
}  // namespace cv::platform
