"""Global hotkeys of the real program: X11 key grabs, and GNOME keybindings under Wayland."""
import ctypes
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

from program import Program, WithWindowManager, has_focus, holds_for, is_viewable, shown_window, visible_windows, wait_until, xdotool

DEFAULTS = '{"notes":"Super+Alt+N","quickNote":"","clipboard":"Super+Alt+V","ports":"Super+Alt+P"}'
LIST_SCHEMA = "org.gnome.settings-daemon.plugins.media-keys"
PREFIX = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"
ENTRY_SCHEMA = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:" + PREFIX

# A gsettings of our own: it records every call and keeps the custom-keybinding list it was given.
FAKE_GSETTINGS = r"""#!/bin/sh
dir=$(dirname "$0")
{ for a in "$@"; do printf '%s\037' "$a"; done; printf '\036'; } >> "$dir/calls"
if [ "$1" = get ] && [ "$3" = custom-keybindings ]; then
  if [ -f "$dir/list" ]; then cat "$dir/list"; else echo "@as []"; fi
elif [ "$1" = set ] && [ "$3" = custom-keybindings ]; then
  printf '%s\n' "$4" > "$dir/list"
fi
exit 0
"""





def gvariant_string(text):
    """The text of a GVariant string such as 'a \\'b\\''."""
    assert text.startswith("'") and text.endswith("'"), text
    return re.sub(r"\\(.)", r"\1", text[1:-1])


class OtherProgramsGrab:
    """Another X client holding a key combination, as a program that took it first would."""

    def __init__(self, keysym, modifiers):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_int]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(None)
        assert self.display, "no X display"
        code = self.x.XKeysymToKeycode(self.display, keysym)
        self.x.XGrabKey(self.display, code, modifiers, self.x.XDefaultRootWindow(self.display), 0, 1, 1)
        self.x.XSync(self.display, 0)

    def grab_keyboard(self):
        """Takes the whole keyboard, as a window switcher does while it is up."""
        self.x.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                         ctypes.c_ulong]
        assert self.x.XGrabKeyboard(self.display, self.x.XDefaultRootWindow(self.display), 0, 1, 1, 0) == 0
        self.x.XSync(self.display, 0)

    def close(self):
        self.x.XCloseDisplay(self.display)


class HotkeysTest(WithWindowManager, unittest.TestCase):
    def setUp(self):
        self.program = Program()
        self.fake_dir = None

    def tearDown(self):
        self.program.close()
        if self.fake_dir is not None:
            shutil.rmtree(self.fake_dir, ignore_errors=True)

    def quit(self):
        self.assertEqual(self.program.run("quit").returncode, 0)
        code, err = self.program.wait_for_exit()
        self.assertEqual(code, 0, err)

    def test_the_clipboard_hotkey_shows_and_hides_the_popup(self):
        p = self.program
        p.start("--background")
        self.assertIn('starting session=Session { os: "linux", wayland: false, desktop: "" } strategy=Plugin',
                      p.log_text())
        self.assertEqual(p.setting("hotkeys"), DEFAULTS)
        self.assertEqual(visible_windows("Clipboard"), [])
        xdotool("key", "super+alt+v")
        wait_until(lambda: visible_windows("Clipboard"), "the popup is shown")
        wait_until(lambda: has_focus("Clipboard"), "the popup has the focus")
        xdotool("key", "super+alt+v")
        wait_until(lambda: not visible_windows("Clipboard"), "the popup is hidden again")
        self.quit()
        self.assertNotIn("failed to unregister hotkeys", p.log_text())
        self.assertTrue(p.log_text().splitlines()[-1].endswith("INFO corvantis_lib: stopped"))

    def test_the_focus_moving_on_during_another_programs_keyboard_grab_still_hides_the_popup(self):
        p = self.program
        p.start("--background")
        other_window = subprocess.Popen(["xmessage", "-name", "other", "-title", "Other", "another program"])
        try:
            wait_until(lambda: visible_windows("Other"), "the other program's window is up")
            xdotool("key", "super+alt+v")
            wait_until(lambda: has_focus("Clipboard"), "the popup has the focus")
            popup = shown_window("Clipboard")
            switcher = OtherProgramsGrab(0x76, 0)
            try:
                switcher.grab_keyboard()
                holds_for(lambda: is_viewable(popup), "the popup shown while another program grabs the "
                          "keyboard (a grab alone does not take the focus away)", 0.3)
                xdotool("windowactivate", shown_window("Other"))
                wait_until(lambda: not visible_windows("Clipboard"), "the popup hides")
            finally:
                switcher.close()
            p.wait_for_log("popup lost focus, hiding label=clip-popup")
        finally:
            other_window.kill()
            other_window.wait()

    def test_a_combination_another_program_holds_is_logged_and_start_up_goes_on(self):
        XK_v, Mod1Mask, Mod4Mask = 0x76, 1 << 3, 1 << 6
        other = OtherProgramsGrab(XK_v, Mod1Mask | Mod4Mask)
        try:
            p = self.program
            p.start()  # shows the main window: start-up ran to its end
            self.assertIn("ERROR corvantis_lib: hotkey registration failed error=Super+Alt+V: cannot register "
                          "shortcut Super+Alt+V: the combination is taken", p.log_text())
            wait_until(lambda: visible_windows("Corvantis"), "the main window is shown")
            self.quit()
        finally:
            other.close()

    def test_gnome_under_wayland_binds_desktop_keybindings_that_run_our_command_line(self):
        p = self.program
        self.fake_dir = pathlib.Path(tempfile.mkdtemp(prefix="cv-gsettings-"))
        fake = self.fake_dir / "gsettings"
        fake.write_text(FAKE_GSETTINGS)
        fake.chmod(0o755)
        p.env.update(XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="ubuntu:GNOME",
                     PATH=f"{self.fake_dir}:{p.env['PATH']}")
        p.start("--background")
        self.assertIn('starting session=Session { os: "linux", wayland: true, desktop: "ubuntu:gnome" } '
                      'strategy=GnomeKeybinding', p.log_text())

        calls = self.calls()
        sets = {(c[1], c[2]): c[3] for c in calls if c[0] == "set"}
        self.assertEqual(sets[(ENTRY_SCHEMA + "corvantis-clipboard/", "name")], "'Corvantis: clipboard'")
        self.assertEqual(sets[(ENTRY_SCHEMA + "corvantis-clipboard/", "binding")], "'<Alt><Super>v'")
        self.assertEqual(sets[(ENTRY_SCHEMA + "corvantis-notes/", "binding")], "'<Alt><Super>n'")
        self.assertEqual(calls[-1], ["set", LIST_SCHEMA, "custom-keybindings",
                                     f"['{PREFIX}corvantis-notes/', '{PREFIX}corvantis-clipboard/', "
                                     f"'{PREFIX}corvantis-ports/']"])

        # No shortcut service was added: the keys themselves do nothing here.
        xdotool("key", "super+alt+v")
        holds_for(lambda: visible_windows("Clipboard") == [], "no popup after the keys themselves", 1)

        # What the desktop runs for the binding toggles the popup.
        command = gvariant_string(sets[(ENTRY_SCHEMA + "corvantis-clipboard/", "command")])
        self.assertTrue(command.endswith(" toggle clipboard"), command)
        self.assertEqual(subprocess.run(["sh", "-c", command], env=p.env, timeout=60).returncode, 0)
        wait_until(lambda: visible_windows("Clipboard"), "the popup is shown")

        # Quitting removes our keybindings again.
        first = len(calls)
        self.quit()
        at_exit = self.calls()[first:]
        self.assertEqual(sorted(c[1] for c in at_exit if c[0] == "reset-recursively"),
                         sorted(ENTRY_SCHEMA + f"corvantis-{t}/" for t in ("notes", "clipboard", "ports")))
        self.assertEqual(at_exit[-1], ["set", LIST_SCHEMA, "custom-keybindings", "[]"])

    def calls(self):
        text = (self.fake_dir / "calls").read_text()
        return [call.split("\x1f")[:-1] for call in text.split("\x1e")[:-1]]


if __name__ == "__main__":
    unittest.main(verbosity=2)
