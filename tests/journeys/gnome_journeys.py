"""Journeys on GNOME under Wayland: the release program as an Xwayland client in a headless GNOME session of the
test's own (tests/wayland/sessions.py: gnome-shell with Xwayland, gsd-media-keys for the custom keybindings, the
desktop portal with its GNOME backend), native programs (wl-copy, a GTK3 window with GDK_BACKEND=wayland, GNOME
Terminal), an Xwayland xterm, and real keys and pointer through mutter. One session for the file; the journeys
run in it in their order. The driver only reads the program's pages."""
import os
import pathlib
import subprocess
import sys
import threading
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "wayland"))
sys.path.insert(0, str(HERE.parent / "e2e"))

from sessions import GnomeSession, missing_gnome_programs, wait_until  # noqa: E402
from wayland_journey import ProgramInSession, exit_unless_runnable  # noqa: E402

PASTE_TARGET = os.environ.get("CV_PASTE_TARGET", "")
exit_unless_runnable(missing_gnome_programs(), ("WebKitWebDriver", "xdotool", "xterm"),
                     (("the GTK window", PASTE_TARGET),))

from program import Program, holds_for  # noqa: E402
from webdriver import Session  # noqa: E402

WAIT_S = 60
# The desktop's consent dialog, as xdg-desktop-portal-gnome titles it.
CONSENT_TITLE = "Remote desktop"
REFUSED = "Copied, but auto-paste failed (remote control was not allowed). Press Ctrl+V / Ctrl+Shift+V."
ROWS = "return [...document.querySelectorAll('.clip-list > li')].length;"
BANNER = "return document.querySelector('.clip-banner')?.textContent ?? null;"


class Lines:
    """What a child says on its standard output, line by line, read as it comes."""

    def __init__(self, child):
        self.seen = []
        self.reader = threading.Thread(target=lambda: self.seen.extend(line.rstrip("\n") for line in child.stdout),
                                       daemon=True)
        self.reader.start()


class NativeField:
    """The paste target as a native Wayland window: a GTK3 text field that reports its whole text."""
    title = "Paste target"

    def __init__(self, desktop):
        self.process = desktop.popen([PASTE_TARGET, "--wayland"], env={**desktop.env, "GDK_BACKEND": "wayland"},
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = Lines(self.process)
        wait_until(lambda: "ready" in self.lines.seen, "the native field is shown")
        self.taken = len(self.lines.seen)
        self.text = ""

    def received(self):
        """What a paste added to the field's text."""
        wait_until(lambda: any(line.startswith("received: ") for line in self.lines.seen[self.taken:]),
                   "the native field's text changes")
        line = next(line for line in self.lines.seen[self.taken:] if line.startswith("received: "))
        self.taken = self.lines.seen.index(line, self.taken) + 1
        before, self.text = self.text, line.removeprefix("received: ")
        return self.text.removeprefix(before)


class ShellInTerminal:
    """A terminal whose shell hands every byte it is given to a file at once (no line editing, no echo)."""

    def __init__(self, desktop, folder, command):
        self.desktop = desktop
        self.output = folder / f"typed-{time.monotonic_ns()}"
        script = f"stty -icanon -echo min 1 time 0 && exec cat > '{self.output}'"
        self.process = desktop.popen([*command, "sh", "-c", script], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        wait_until(self.output.exists, "the terminal's shell is set to hand on every byte")
        self.taken = 0

    def typed(self):
        return self.output.read_bytes()[self.taken:].decode(errors="replace")

    def received(self):
        """What a paste typed: once its first bytes arrive, Return ends the line, which the terminal hands over
        after all of the paste."""
        wait_until(lambda: self.typed() != "", "the terminal receives a paste")
        self.desktop.keys("Return")
        wait_until(lambda: "\n" in self.typed(), "the terminal receives the Return after the paste")
        line = self.typed().split("\n")[0]
        self.taken += len(line.encode()) + 1
        return line


class GnomeWayland(ProgramInSession, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = GnomeSession().start()
        try:
            cls.program = Program()
            cls.desktop.join(cls.program.env)
            cls.session = Session(cls.program, ["--background"])
            # Mutter hands every copy to Xwayland, so the program watches the clipboard there.
            cls.program.wait_for_log("clipboard watcher started backend=x11", timeout=WAIT_S)
            cls.views = {"main": cls.session.handle()}
            for label in ("note-popup", "clip-popup"):
                cls.views[label] = cls.session.new_window()
            cls.field = NativeField(cls.desktop)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.end_program_and_desktop()

    # -- the desktop's side

    def focused_title(self):
        window = self.desktop.focused()
        return None if window is None else window.get("title")

    def wait_for_focus(self, title):
        wait_until(lambda: self.focused_title() == title, f"{title!r} has the focus", every=0.05)

    def consent_shown(self):
        return any(window.get("title") == CONSENT_TITLE for window in self.desktop.windows())

    def show_the_popup(self, what):
        """The program's clipboard hotkey, the custom keybinding it wrote, pressed over the window worked in."""
        self.assertFalse(self.popup_shown(), f"{what}: the popup is hidden before the hotkey")
        self.desktop.keys("super+alt+v")
        wait_until(self.popup_shown, f"{what}: the popup is shown")
        wait_until(lambda: self.read("clip-popup", ROWS) == len(self.history()), f"{what}: the popup lists every entry")
        wait_until(lambda: self.read("clip-popup", "return document.hasFocus();"), f"{what}: the popup has the keys")

    def pick_newest(self, what, target):
        """Hotkey, then Enter on the newest entry, no consent asked; answers what the target received."""
        newest = self.history()[0]
        self.show_the_popup(what)
        self.desktop.keys("Return")
        got = target.received()
        self.assertEqual(got, newest, f"{what}: the newest entry is pasted")
        wait_until(lambda: not self.popup_shown(), f"{what}: the popup is hidden after the pick")
        self.assertFalse(self.consent_shown(), f"{what}: no new consent was asked")
        return got

    # -- the journeys, in their order

    def test_1_three_copies_in_native_programs_are_recorded_in_order(self):
        self.wait_for_focus(NativeField.title)
        copied = []
        for text in ("first native copy", "second native copy", "third native copy"):
            self.desktop.wl_copy(text)
            copied.insert(0, text)
            wait_until(lambda: self.history() == copied, f"{text!r} is recorded")
        self.assertEqual(self.focused_title(), NativeField.title, "the focus stayed in the native window")

    def test_2_paste_info_says_the_portal_is_used_and_asks(self):
        info = self.read("main", "return JSON.stringify(await window.__CV__.invoke('clip_paste_info'));")
        print("PasteInfo on GNOME (Wayland):", info, file=sys.stderr)
        self.assertEqual(info, '{"method":"auto","effective":"portal","uinputAvailable":false,"ruleInstalled":false,'
                               '"canEnable":false,"setupCommand":null,"native":false,"needsPermission":true}')

    def test_3_a_refused_consent_leaves_the_entry_copied_and_says_why(self):
        self.wait_for_focus(NativeField.title)
        self.desktop.wl_copy("refused then copied")
        wait_until(lambda: self.history()[:1] == ["refused then copied"], "the copy is recorded")
        self.show_the_popup("the first pick")
        picked = self.history()[1]
        self.desktop.keys("Down", "Return")
        wait_until(lambda: self.focused_title() == CONSENT_TITLE, "the desktop asks for remote interaction",
                   every=0.05)
        self.assertFalse(self.popup_shown(), "the popup went before the desktop asked")
        # Escape answers GNOME's dialog as its Cancel button does.
        self.desktop.keys("Escape")
        wait_until(self.popup_shown, "the popup shows again")
        wait_until(lambda: self.read("clip-popup", BANNER) == REFUSED, "the popup says why nothing was pasted")
        self.assertNotIn("received: ", " ".join(self.field.lines.seen[self.field.taken:]), "nothing was typed")
        self.assertIn("auto-paste failed error=remote control was not allowed", self.program.log_text())
        self.assertNotIn("remote control started", self.program.log_text())
        # The message stays on screen, the popup keeping the keys, until the next key, which leaves the popup
        # as any Escape does.
        holds_for(lambda: self.popup_shown() and self.read("clip-popup", "return document.hasFocus();")
                  and self.read("clip-popup", BANNER) == REFUSED, "the popup with its message, holding the keys", 3)
        self.desktop.keys("Escape")
        wait_until(lambda: not self.popup_shown(), "Escape hides the popup")
        self.wait_for_focus(NativeField.title)
        # Read as a native program reads it, which takes the focus for a moment: after the message.
        self.assertEqual(self.desktop.wl_paste(), picked, "the entry picked is on the clipboard")

    def test_4_an_xwayland_terminal_is_pasted_into_by_the_x11_path_without_consent(self):
        terminal = ShellInTerminal(self.desktop, self.desktop.root / "home",
                                   ["xterm", "-title", "Xwayland terminal", "-e"])
        self.wait_for_focus("Xwayland terminal")
        self.desktop.wl_copy("pasted into xterm")
        wait_until(lambda: self.history()[:1] == ["pasted into xterm"], "the copy is recorded")
        # Before any consent: the X keys reach an Xwayland window, and the desktop is asked nothing.
        for showing in range(1, 3):
            self.pick_newest(f"xterm, pick {showing}", terminal)
        self.assertNotIn("remote control started", self.program.log_text())
        terminal.process.terminate()
        self.wait_for_focus(NativeField.title)

    def test_5_the_consent_given_once_pastes_into_a_native_window_and_is_not_asked_again(self):
        self.wait_for_focus(NativeField.title)
        newest = self.history()[0]
        self.show_the_popup("the pick asking consent")
        self.desktop.keys("Return")
        wait_until(lambda: self.focused_title() == CONSENT_TITLE, "the desktop asks for remote interaction",
                   every=0.05)
        self.assertFalse(self.popup_shown(), "the popup went before the desktop asked")
        # As a person answers it: the pointer on the switch of "Allow remote interaction", then on Share. The
        # dialog is centred on the screen; the two sit this far from its right edge and its top.
        dialog = next(window for window in self.desktop.windows() if window.get("title") == CONSENT_TITLE)
        left = (self.desktop.width - dialog["width"]) // 2
        top = (self.desktop.height - dialog["height"]) // 2
        self.desktop.click(left + dialog["width"] - 70, top + 74)
        # Share can be pressed once the switch has turned. On a busy machine a click on Share can still be
        # lost, and the dialog then waits unanswered: pressed again while it stays, as a person would.
        time.sleep(0.3)
        self.press_while_shown(lambda: self.desktop.click(left + dialog["width"] - 47, top + 23), self.consent_shown,
                               "Share closes the dialog")
        self.assertEqual(self.field.received(), newest, "the entry is pasted once the consent was given")
        wait_until(lambda: not self.popup_shown(), "the popup is hidden after the pick")
        self.assertEqual(self.program.log_text().count("remote control started"), 1)
        self.desktop.wl_copy("after the consent")
        wait_until(lambda: self.history()[:1] == ["after the consent"], "the next copy is recorded")
        self.pick_newest("the second pick", self.field)
        self.assertEqual(self.program.log_text().count("remote control started"), 1, "one session for the run")

    def test_6_gnome_terminal_is_pasted_into(self):
        terminal = ShellInTerminal(self.desktop, self.desktop.root / "home", ["gnome-terminal", "--wait", "--"])
        wait_until(lambda: (self.desktop.focused() or {}).get("wm-class") == "gnome-terminal-server",
                   "GNOME Terminal has the focus", every=0.05)
        self.desktop.wl_copy("pasted into GNOME Terminal")
        wait_until(lambda: self.history()[:1] == ["pasted into GNOME Terminal"], "the copy is recorded")
        for showing in range(1, 3):
            self.pick_newest(f"GNOME Terminal, pick {showing}", terminal)
        self.desktop.keys("ctrl+d")

    def test_7_the_welcome_and_settings_say_the_tray_is_out_of_reach(self):
        notice = ("This desktop shows no tray icons, so the Corvantis tray menu is out of reach. On GNOME, switch on "
                  "the “AppIndicator and KStatusNotifierItem Support” extension (in the Extensions app). Meanwhile "
                  "the shortcuts and Corvantis in the app menu reach everything from any window.")
        self.assertEqual(self.invoke("app_info")["tray"], "gnome_extension_off")
        self.read("main", "return null;")
        self.session.wait_for("return document.body.innerText.includes('Welcome to Corvantis');",
                              "the welcome is drawn")
        self.assertEqual(self.read("main", "return document.querySelector('.welcome-tray')?.textContent.trim();"),
                         notice)
        self.assertNotIn("Lives in the tray", self.read("main", "return document.body.innerText;"))
        self.session.finish_onboarding()
        self.session.show_main()
        self.session.open_tab("settings")
        self.session.wait_for("return document.querySelector('.settings .session-tray') !== null;",
                              "the settings tab showed")
        self.assertEqual(self.read("main", "return document.querySelector('.session-tray').textContent.trim();"),
                         notice)
        about = self.read("main", "return [...document.querySelectorAll('.about dd')].map((d) => d.textContent);")
        print("Settings' session line on GNOME (Wayland):", about[1], file=sys.stderr)
        self.assertEqual(about[1], "linux · Wayland · gnome" + notice, "the session, then the tray notice")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
