/*
 * Checks the accelerator grammar with tables of input and expected text: parsing what is typed
 * into one canonical form, refusing bindings without a strong enough modifier, and converting to
 * and from GNOME's notation. A loop runs each table and puts the row's name or text into the
 * failure message. Results are compared as whole strings, so these tables also fix the exact
 * wording of the errors.
 */
#include "cv/platform/accel.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cv::platform {
namespace {

// What the user types, and the canonical text or the error shown.
TEST(Accel, ParsesToOneCanonicalTextOrQuotesTheWholeInput) {
  // One answer field serves both outcomes, so a row that expects an error also fails, with
  // readable text, when the input parses after all.
  struct Case {
    const char* name;
    std::string input;
    std::string answer;  // canonical text, or the error text
  };
  // The tail shared by the parse errors; each refused row puts its own quoted input in front.
  const std::string eg = ": expected e.g. \"Super+Shift+N\"";
  const Case cases[] = {
      {"modifiers come in the canonical order", "alt+win+n", "Super+Alt+N"},
      {"control is ctrl and the F-key is upper-cased", "shift+CONTROL+f5", "Ctrl+Shift+F5"},
      {"space is a named key", "Control+space", "Ctrl+SPACE"},
      {"a lone key has no modifier", "n", "N"},
      {"a repeated modifier sets its flag once", "ctrl+ctrl+n", "Ctrl+N"},
      {"win is super", "win+a", "Super+A"},
      {"cmd is super and digits are keys", "CMD+1", "Super+1"},
      {"meta is super", "meta+alt+F12", "Super+Alt+F12"},
      {"F24 is the last F-key", "Alt+f24", "Alt+F24"},
      {"a leading zero is kept", "Alt+f05", "Alt+F05"},
      {"every modifier at once", "shift+alt+ctrl+super+F1", "Super+Ctrl+Alt+Shift+F1"},
      {"an empty input is an empty key", "", "invalid accelerator \"\"" + eg},
      {"an empty key after a modifier", "Ctrl+", "invalid accelerator \"Ctrl+\"" + eg},
      {"an empty modifier word", "+N", "invalid accelerator \"+N\"" + eg},
      {"two plus signs", "Ctrl++N", "invalid accelerator \"Ctrl++N\"" + eg},
      {"the last token is always the key", "Ctrl+Shift", "invalid accelerator \"Ctrl+Shift\"" + eg},
      {"a leading blank is not removed", " Ctrl+N", "invalid accelerator \" Ctrl+N\"" + eg},
      {"blanks around the plus sign are not removed", "Ctrl + N", "invalid accelerator \"Ctrl + N\"" + eg},
      {"F25 is beyond the F-keys", "Alt+F25", "invalid accelerator \"Alt+F25\"" + eg},
      {"F0 is no key", "Alt+F0", "invalid accelerator \"Alt+F0\"" + eg},
      {"F100 has too many digits", "Alt+F100", "invalid accelerator \"Alt+F100\"" + eg},
      {"a sign after the F is no digit", "Alt+F+1", "invalid accelerator \"Alt+F+1\"" + eg},
      {"spacebar is not space", "Ctrl+Spacebar", "invalid accelerator \"Ctrl+Spacebar\"" + eg},
      {"there are no other named keys", "Ctrl+Esc", "invalid accelerator \"Ctrl+Esc\"" + eg},
      {"punctuation is no key", "Ctrl+.", "invalid accelerator \"Ctrl+.\"" + eg},
      {"a letter outside ASCII is no key", "Ctrl+\xC3\xA9", "invalid accelerator \"Ctrl+\xC3\xA9\"" + eg},
      {"option is no modifier word", "Option+N", "invalid accelerator \"Option+N\"" + eg},
      {"the whole input is quoted, not the failing token", "Ctrl+Q+W", "invalid accelerator \"Ctrl+Q+W\"" + eg},
      {"quotes and backslashes are escaped", "Ctrl+\"\\", "invalid accelerator \"Ctrl+\\\"\\\\\"" + eg},
      {"tab, return, line feed and null are escaped", std::string("\t\r\n\0+N", 6),
       "invalid accelerator \"\\t\\r\\n\\0+N\"" + eg},
      {"other invisible characters are code points", "\x1b\x7f\xE2\x80\xA8+N",
       "invalid accelerator \"\\u{1b}\\u{7f}\\u{2028}+N\"" + eg},
  };
  for (const auto& c : cases) {
    auto parsed = Accel::parse(c.input);
    EXPECT_EQ(parsed ? parsed->canonical() : parsed.error().text(), c.answer) << c.name;
  }
}

TEST(Accel, ParsedFieldsAndEquality) {
  const auto parsed = Accel::parse("alt+Super+x");
  ASSERT_TRUE(parsed);
  // The key is stored in upper case. Of the four flags after it, the second and fourth are set by
  // the two modifiers typed.
  EXPECT_EQ(*parsed, (Accel{"X", false, true, false, true}));
  // The typed order and letter case leave no trace in the parsed value, while one more modifier
  // makes it differ.
  EXPECT_EQ(*parsed, *Accel::parse("Super+Alt+X"));
  EXPECT_NE(*parsed, *Accel::parse("Super+Alt+Shift+X"));
  // The error holds the whole input, not just the Q that is no modifier.
  EXPECT_EQ(Accel::parse("Ctrl+Q+W").error(), AccelError{"Ctrl+Q+W"});
}

TEST(Accel, ABindingNeedsCtrlAltOrSuper) {
  struct Case {
    const char* name;
    const char* input;
    // Without a value, the binding is expected to be accepted.
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"a plain key", "n", "N: add Ctrl, Alt or Super so it does not steal normal typing"},
      {"shift alone does not count", "shift+a", "Shift+A: add Ctrl, Alt or Super so it does not steal normal typing"},
      {"ctrl", "ctrl+a", std::nullopt},
      {"alt", "alt+shift+a", std::nullopt},
      {"super", "super+space", std::nullopt},
  };
  for (const auto& c : cases) {
    // The parse result is dereferenced unchecked, so each input in this table must be valid. The
    // refusal is built from the parsed value, which is why "shift+a" is reported as Shift+A.
    const auto checked = require_modifier(*Accel::parse(c.input));
    EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error()), c.refusal) << c.name;
  }
}

TEST(GnomeAccel, TextAndReadingBack) {
  struct Written {
    const char* canonical;
    const char* gnome;
  };
  // Each row is checked in both directions, so it must use the exact form that gnome_accel_text
  // writes: modifiers in the order Control, Alt, Shift, Super, with letters and space in lower
  // case but F-keys in upper case.
  const Written written[] = {
      {"Super+Alt+N", "<Alt><Super>n"},
      {"Ctrl+Shift+F5", "<Control><Shift>F5"},
      {"Ctrl+SPACE", "<Control>space"},
      {"Super+Ctrl+Alt+Shift+7", "<Control><Alt><Shift><Super>7"},
  };
  for (const auto& w : written) {
    const auto accel = *Accel::parse(w.canonical);
    EXPECT_EQ(gnome_accel_text(accel), w.gnome) << w.canonical;
    EXPECT_EQ(parse_gnome_accel(w.gnome), accel) << w.gnome;
  }

  struct Read {
    const char* name;
    const char* text;
    std::optional<std::string> canonical;
  };
  // These rows are only read, never written back, so they can hold aliases, loose spacing and
  // other letter cases, along with text that must be refused.
  const Read read[] = {
      {"primary is ctrl", "<Primary><Alt>t", "Ctrl+Alt+T"},
      {"mod1 is alt and mod4 super", "<Mod1><Mod4>q", "Super+Alt+Q"},
      {"hyper and meta are super", "<Hyper>a", "Super+A"},
      {"meta is super", "<Meta>b", "Super+B"},
      {"names in any letter case, blanks around trimmed", "  <SHIFT><ctrl>F12 ", "Ctrl+Shift+F12"},
      {"a key without modifiers", "x", "X"},
      {"Up is not a key of the grammar", "<Super>Up", std::nullopt},
      {"an unknown modifier", "<Fn>a", std::nullopt},
      {"an unclosed modifier", "<Super", std::nullopt},
      {"an empty modifier name", "<>a", std::nullopt},
      {"no key", "<Control>", std::nullopt},
      {"nothing", "", std::nullopt},
      {"a word is not a key", "disabled", std::nullopt},
  };
  for (const auto& r : read) {
    const auto accel = parse_gnome_accel(r.text);
    // Compares through canonical(), so differently spelled modifiers meet in one text; nullopt
    // stands for refused input.
    EXPECT_EQ(accel ? std::optional(accel->canonical()) : std::nullopt, r.canonical) << r.name;
  }
}

}  // namespace
}  // namespace cv::platform
