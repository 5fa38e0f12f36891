// Real keys through the compositor for the KDE journeys, as a keyboard makes
// them, to whichever window has the focus (native or Xwayland).
//   cv_kde_fake_input key ctrl+a ctrl+c Return   combinations, pressed in turn
//   cv_kde_fake_input type "some text"           each character a key press
// KWin hands its fake-input interface only to a program whose desktop entry
// asks for it (the session writes one for this program).
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fake-input-v4-client.h"

namespace {

org_kde_kwin_fake_input* fake_input = nullptr;

void global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fake_input =
        static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}
void global_remove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistry{&global, &global_remove};

const std::map<std::string_view, std::uint32_t> kNamed = {
    {"ctrl", KEY_LEFTCTRL},  {"shift", KEY_LEFTSHIFT},    {"alt", KEY_LEFTALT},
    {"super", KEY_LEFTMETA}, {"Return", KEY_ENTER},       {"Escape", KEY_ESC},
    {"Tab", KEY_TAB},        {"space", KEY_SPACE},        {"Down", KEY_DOWN},
    {"Up", KEY_UP},          {"Home", KEY_HOME},          {"End", KEY_END},
    {"Insert", KEY_INSERT},  {"BackSpace", KEY_BACKSPACE}};
constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
constexpr std::uint32_t kRowStarts[] = {KEY_Q, KEY_A, KEY_Z};

// The key of a lower-case letter, a digit or a few signs on a US keyboard, and whether Shift goes with it.
std::optional<std::pair<std::uint32_t, bool>> key_of(char c) {
  if (c == ' ') return std::pair{KEY_SPACE, false};
  if (c == '.') return std::pair{KEY_DOT, false};
  if (c == ',') return std::pair{KEY_COMMA, false};
  if (c == '-') return std::pair{KEY_MINUS, false};
  if (c == '0') return std::pair{KEY_0, false};
  if (c >= '1' && c <= '9') return std::pair{static_cast<std::uint32_t>(KEY_1 + (c - '1')), false};
  const bool upper = c >= 'A' && c <= 'Z';
  const char lower = upper ? static_cast<char>(c - 'A' + 'a') : c;
  for (std::size_t row = 0; row < 3; ++row)
    if (const auto at = kRows[row].find(lower); at != std::string_view::npos)
      return std::pair{static_cast<std::uint32_t>(kRowStarts[row] + at), upper};
  return std::nullopt;
}

std::optional<std::uint32_t> named(std::string_view name) {
  if (const auto found = kNamed.find(name); found != kNamed.end()) return found->second;
  if (name.size() == 1)
    if (const auto key = key_of(name[0]); key && !key->second) return key->first;
  return std::nullopt;
}

void press(wl_display* display, const std::vector<std::uint32_t>& keys) {
  for (const std::uint32_t key : keys) org_kde_kwin_fake_input_keyboard_key(fake_input, key, 1);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) org_kde_kwin_fake_input_keyboard_key(fake_input, *key, 0);
  wl_display_roundtrip(display);
  // As a person types: each key a moment after the one before, which programs that read keys in
  // batches (Xwayland's clients among them) need to tell them apart.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "key") != 0 && std::strcmp(argv[1], "type") != 0)) {
    std::fprintf(stderr, "usage: %s key COMBINATION... | type TEXT\n", argv[0]);
    return 2;
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (fake_input == nullptr) {
    std::fprintf(stderr, "the compositor grants no fake input (version 4) to this program\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake_input, "cv-kde-fake-input", "the journeys' keys");
  std::vector<std::vector<std::uint32_t>> presses;
  if (std::strcmp(argv[1], "type") == 0) {
    for (const char c : std::string_view(argv[2])) {
      const auto key = key_of(c);
      if (!key) {
        std::fprintf(stderr, "cannot type %c\n", c);
        return 2;
      }
      presses.push_back(key->second ? std::vector<std::uint32_t>{KEY_LEFTSHIFT, key->first}
                                    : std::vector<std::uint32_t>{key->first});
    }
  } else {
    for (int i = 2; i < argc; ++i) {
      std::vector<std::uint32_t> keys;
      std::string_view combination = argv[i];
      while (!combination.empty()) {
        const std::size_t plus = combination.find('+', 1);
        const auto key = named(combination.substr(0, plus));
        if (!key) {
          std::fprintf(stderr, "no key %s\n", argv[i]);
          return 2;
        }
        keys.push_back(*key);
        combination.remove_prefix(plus == std::string_view::npos ? combination.size() : plus + 1);
      }
      presses.push_back(keys);
    }
  }
  for (const auto& keys : presses) press(display, keys);
  const int failed = wl_display_get_error(display);
  org_kde_kwin_fake_input_destroy(fake_input);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (failed != 0) std::fprintf(stderr, "the compositor refused the keys\n");
  return failed != 0 ? 1 : 0;
}
