// Accelerators: the text by which the user names a global key combination
// ("Super+Alt+N"), parsed into an Accel with one canonical text, and the
// same combination in the GNOME desktop's own accelerator text ("<Alt><Super>n").
// Pure functions of their input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cv/expected.hpp"

namespace cv::platform {

// A parse failure; it keeps the whole input as given, not the failing token.
struct AccelError {
  std::string input;
  // "invalid accelerator \"…\": expected e.g. \"Super+Shift+N\"".
  std::string text() const;
  friend bool operator==(const AccelError&, const AccelError&) = default;
};

struct Accel {
  std::string key;  // ASCII upper case: N, 7, F5, F05, SPACE
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;

  // Modifier words (ctrl, control, alt, shift, super, meta, cmd, win; any
  // letter case) joined to the key by "+"; nothing is trimmed.
  static cv::expected<Accel, AccelError> parse(std::string_view text);
  // The one text the program stores, compares and registers:
  // "Super+", "Ctrl+", "Alt+", "Shift+" as set, then the key.
  std::string canonical() const;

  friend bool operator==(const Accel&, const Accel&) = default;
};

// Whether an upper-cased key text names a key of the grammar: one ASCII
// letter or digit, F1 to F24 (a leading zero allowed), or SPACE.
bool valid_key_name(std::string_view key);

// A global binding must hold Ctrl, Alt or Super, so that it cannot steal
// normal typing; the error text names the canonical text.
cv::expected<void, std::string> require_modifier(const Accel& accel);

// The text between double quotes as a message shows it: backslash and double
// quote escaped, \t \r \n \0, other invisible characters as \u{hex}.
std::string quoted(std::string_view text);

// GNOME's text: "<Control>", "<Alt>", "<Shift>", "<Super>" as set, then the
// key (a letter or digit in lower case, SPACE as "space", F-keys as they are).
std::string gnome_accel_text(const Accel& accel);
// GNOME's text read back, modifier aliases included (<Primary>, <Mod4>, ...);
// none when it names no key of our grammar.
std::optional<Accel> parse_gnome_accel(std::string_view text);

}  // namespace cv::platform
