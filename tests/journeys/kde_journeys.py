"""Journeys on KDE Plasma under Wayland: the release program as an Xwayland client in a headless KDE session of
the test's own (tests/wayland/sessions.py: kwin_wayland with Xwayland, plasmashell for the tray), with native
programs that copy (KWrite, wl-copy) and real keys through the compositor. One session for the file; the
journeys run in it in their order. The driver only reads the program's pages."""
import os
import pathlib
import sqlite3
import subprocess
import sys
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "wayland"))
sys.path.insert(0, str(HERE.parent / "e2e"))

from kde_windows import AppScope, end_remote_control, kwin_windows, window_active, window_shown  # noqa: E402
from sessions import KdeSession, missing_kde_programs, wait_until  # noqa: E402
from wayland_journey import ProgramInSession, exit_unless_runnable  # noqa: E402

FAKE_INPUT = os.environ.get("CV_KDE_FAKE_INPUT", "")
PASTE_TARGET = os.environ.get("CV_PASTE_TARGET", "")
exit_unless_runnable(missing_kde_programs(), ("kwrite", "plasmashell", "WebKitWebDriver", "xdotool"),
                     (("the input helper", FAKE_INPUT), ("the GTK window", PASTE_TARGET)))

from program import OutputLines, Program, command_names, descendants, holds_for  # noqa: E402
from webdriver import Session  # noqa: E402

WAIT_S = 60
# The desktop entry the program installs, which names its app id.
DESKTOP_ENTRY = "app.corvantis.Corvantis"
CONSENT_DIALOG = "Remote control requested"
# The pace of a person copying one thing after another.
BETWEEN_COPIES_S = 1.5


class KdePlasma(ProgramInSession, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = KdeSession()
        cls.desktop.grant_fake_input(FAKE_INPUT)
        # The command Settings → Hotkeys shows, bound as KDE's Add Command binds it.
        cls.desktop.bind_command(f"{os.environ['CORVANTIS_BIN']} toggle clipboard", "Meta+Alt+V", "corvantis-clipboard")
        cls.desktop.start(shell=True)
        try:
            cls.program = Program()
            cls.desktop.join(cls.program.env)
            cls.session = Session(cls.program, ["--background"])
            # Started from Plasma's menu, as a user starts it: in the launcher's scope, before it spoke to
            # any portal.
            cls.scope = AppScope(DESKTOP_ENTRY)
            cls.scope.enter(next(pid for pid in descendants(cls.session.driver.pid)
                                 if command_names([pid]) == ["corvantis"]))
            cls.program.wait_for_log("clipboard watcher started backend=wayland", timeout=WAIT_S)
            cls.views = {"main": cls.session.handle()}
            for label in ("note-popup", "clip-popup"):
                cls.views[label] = cls.session.new_window()
        except BaseException:
            cls.tearDownClass()
            raise
        cls.reading = None

    @classmethod
    def tearDownClass(cls):
        cls.end_program_and_desktop()
        if hasattr(cls, "scope"):
            cls.scope.close()

    # -- the program's side

    def x_window_active(self):
        """Whether an Xwayland window has the focus: while a native one has it, no X window is active."""
        done = subprocess.run(["xdotool", "getactivewindow"], env=self.program.env, capture_output=True, text=True,
                              timeout=WAIT_S)
        return done.returncode == 0 and done.stdout.strip() not in ("", "0")

    def open_kwrite(self, document):
        """KWrite on an empty document, with the focus: once the keys reach it, its text is "ready", saved."""
        document.write_text("")
        self.desktop.popen(["kwrite", str(document)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.desktop.has_owner("org.kde.kwrite-" + str(self.desktop.started[-1].pid)),
                   "KWrite is on the bus", every=0.1)

        # Its window has the focus once the keys reach it: until then they are typed again.
        def took_the_keys():
            self.desktop.keys("ctrl+a")
            self.desktop.type_text("ready")
            self.desktop.keys("ctrl+s")
            try:
                wait_until(lambda: document.read_text().strip() == "ready", "KWrite saved", timeout=2)
                return True
            except AssertionError:
                return False
        wait_until(took_the_keys, "KWrite has the focus and took the keys")

    def saved_as(self, document, text):
        """KWrite's document holds `text` once saved. KWrite reads a paste from its source after the keys, so
        a save pressed at once may come first: it is pressed again until the text is in the file."""
        def saved():
            self.desktop.keys("ctrl+s")
            try:
                wait_until(lambda: document.read_text().strip() == text, "KWrite saved", timeout=1)
                return True
            except AssertionError:
                return False
        try:
            wait_until(saved, f"KWrite holds {text!r}", timeout=20)
        except AssertionError:
            raise AssertionError(f"KWrite holds {document.read_text()!r}, not {text!r}") from None

    # -- the journeys, in their order

    def test_1_copies_in_native_windows_are_recorded_in_order_and_none_twice(self):
        document = self.desktop.root / "home" / "copies.txt"
        self.open_kwrite(document)
        self.assertFalse(self.x_window_active(), "a native window has the focus, no X window")

        copied = []
        for text in ("first copy in KWrite", "second copy in KWrite", "third copy in KWrite"):
            started = time.monotonic()
            self.desktop.keys("ctrl+a")
            self.desktop.type_text(text)
            self.desktop.keys("ctrl+a")
            self.desktop.keys("ctrl+c")
            copied.insert(0, text)
            wait_until(lambda: self.history()[:len(copied)] == copied, f"{text!r} is recorded")
            wait_until(lambda: time.monotonic() - started >= BETWEEN_COPIES_S, "the next copy's moment")
        for text in ("first with wl-copy", "second with wl-copy"):
            self.desktop.wl_copy(text)
            copied.insert(0, text)
            wait_until(lambda: self.history()[:len(copied)] == copied, f"{text!r} is recorded")
        self.assertEqual(self.history(), copied, "all recorded, in order, none twice")
        self.assertFalse(self.x_window_active(), "the focus stayed in the native window")

    def test_2_a_copy_marked_not_to_be_recorded_is_left_out(self):
        before = self.history()
        # A password manager's hint under its Wayland type, then an ordinary copy after it.
        self.desktop.wl_copy("secret", mime="x-kde-passwordManagerHint")
        self.program.wait_for_log("clipboard event skipped reason=Marked", timeout=WAIT_S)
        self.desktop.wl_copy("after the secret")
        wait_until(lambda: self.history()[:1] == ["after the secret"], "the next copy is recorded")
        self.assertEqual(self.history(), ["after the secret", *before])
        self.assertNotIn("secret", self.history())

    def test_3_the_command_settings_shows_for_the_clipboard_toggles_the_popup(self):
        hotkeys = self.invoke("hotkeys_get")
        self.assertEqual(hotkeys["strategy"], "Manual")
        command = next(c["command"] for c in hotkeys["commands"] if c["target"] == "clipboard")
        self.assertEqual(command, f"{os.environ['CORVANTIS_BIN']} toggle clipboard")
        print("hotkeys_get on KDE Plasma (Wayland):", hotkeys, file=sys.stderr)
        rows = "return [...document.querySelectorAll('.clip-list > li')].length;"
        for showing in range(1, 3):
            subprocess.run(["sh", "-c", command], env=self.program.env, check=True, timeout=WAIT_S)
            wait_until(self.popup_shown, f"showing {showing}: the popup is shown")
            wait_until(lambda: self.read("clip-popup", rows) == len(self.history()),
                       f"showing {showing}: the popup lists every entry")
            subprocess.run(["sh", "-c", command], env=self.program.env, check=True, timeout=WAIT_S)
            wait_until(lambda: not self.popup_shown(), f"showing {showing}: the same command hides it")
        # The shortcut bound to it in KDE's shortcut settings, pressed while KWrite has the focus.
        self.assertFalse(self.x_window_active())
        for showing in range(1, 3):
            self.desktop.keys("super+alt+v")
            wait_until(self.popup_shown, f"shortcut {showing}: the popup is shown")
            wait_until(lambda: self.read("clip-popup", rows) == len(self.history()),
                       f"shortcut {showing}: the popup lists every entry")
            self.desktop.keys("super+alt+v")
            wait_until(lambda: not self.popup_shown(), f"shortcut {showing}: the shortcut hides it")

    def test_4_the_welcome_and_settings_claim_no_binding_that_does_not_exist(self):
        command = f"{os.environ['CORVANTIS_BIN']} toggle clipboard"
        self.read("main", "return null;")
        self.session.wait_for("return document.body.innerText.includes('Welcome to Corvantis');",
                              "the welcome is drawn")
        welcome = self.read("main", "return document.body.innerText;")
        self.assertNotIn("These shortcuts work from any app", welcome)
        self.assertIn(command, welcome)
        self.assertIn("On KDE Plasma: System Settings → Shortcuts → Add Command.", welcome)
        self.session.finish_onboarding()
        self.session.show_main()
        self.session.open_tab("settings")
        self.session.wait_for("return document.querySelector('.settings .about dd') !== null && "
                              "document.querySelector('.settings .hotkeys') !== null;", "the settings tab showed")
        settings = self.read("main", "return document.querySelector('.settings').textContent;")
        about = self.read("main", "return [...document.querySelectorAll('.about dd')].map((d) => d.textContent);")
        print("Settings' session line on KDE Plasma (Wayland):", about[1], file=sys.stderr)
        self.assertEqual(about[1], "linux · Wayland · kde")
        self.assertIn(command, settings)
        self.assertIn("On KDE Plasma: System Settings → Shortcuts → Add Command.", settings)
        for untrue in ("global-shortcut API", "These shortcuts work from any app"):
            self.assertNotIn(untrue, settings)
        info = self.read("main", "return JSON.stringify(await window.__CV__.invoke('clip_paste_info'));")
        print("PasteInfo on KDE Plasma (Wayland):", info, file=sys.stderr)
        self.assertEqual(info, '{"method":"auto","effective":"portal","uinputAvailable":false,"ruleInstalled":false,'
                               '"canEnable":false,"setupCommand":null,"native":false,"needsPermission":true}')

    def test_5_the_tray_icon_shows(self):
        wait_until(lambda: "/NotificationItem/corvantis" in self.desktop.tray_items(),
                   "the program's icon is registered with Plasma's tray")
        self.assertTrue(self.desktop.tray_hosted())
        self.assertEqual(self.invoke("app_info")["tray"], "shown")

    def history_rows(self):
        """The history as (id, content), newest first."""
        with sqlite3.connect(self.program.data_dir / "corvantis.db") as db:
            return db.execute("SELECT id, content FROM clip_entries ORDER BY last_copied_at DESC, id DESC").fetchall()

    def test_6_a_copy_in_an_xwayland_window_is_recorded_once(self):
        # KWin bridges an X program's copy to Wayland while an X window has the focus; the X11 side sees
        # it too, and it is recorded once.
        terminal = self.desktop.popen(["xterm", "-title", "cv-kde-xterm"], env=self.program.env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: self.x_window_active(), "the Xwayland terminal has the focus")
            before = self.history()
            subprocess.run(["xclip", "-selection", "clipboard"], input=b"copied in an X window",
                           env=self.program.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                           timeout=WAIT_S)
            wait_until(lambda: self.history()[:1] == ["copied in an X window"], "the X program's copy is recorded")
            self.assertEqual(self.desktop.wl_paste(), "copied in an X window", "native programs paste it too")
            self.desktop.wl_copy("after the X copy")
            wait_until(lambda: self.history()[:1] == ["after the X copy"], "the next copy is recorded")
            self.assertEqual(self.history(), ["after the X copy", "copied in an X window", *before])
        finally:
            terminal.terminate()
            terminal.wait(timeout=WAIT_S)

    def test_7_an_entry_put_back_reaches_native_programs_and_is_not_read_again(self):
        self.session.show_main()
        wait_until(lambda: self.x_window_active(), "the main window has the focus")
        rows = self.history_rows()
        oldest_id, oldest = rows[-1]
        skips = self.program.log_text().count("clipboard event skipped")
        self.invoke("clip_copy", "{ id: %d }" % oldest_id)
        # KWin hands the program's copy to Wayland while its window has the focus, every block of it; it
        # comes back to the watcher as a Wayland selection, which is the program's own and is not read.
        wait_until(lambda: self.desktop.wl_paste() == oldest, "a native program pastes the entry")
        self.desktop.wl_copy("the copy after the pick")
        wait_until(lambda: self.history()[:1] == ["the copy after the pick"], "the next copy is recorded")
        self.assertEqual(self.history_rows()[1:], [(oldest_id, oldest), *rows[:-1]], "the entry picked is the newest")
        self.assertEqual(self.program.log_text().count("clipboard event skipped"), skips,
                         "the program's own copy was left alone before any read")

    # -- the paste of a pick, through the portal into native windows

    def show_popup(self):
        """The bound shortcut, pressed as a user presses it, to the popup shown with every entry."""
        self.desktop.keys("super+alt+v")
        wait_until(self.popup_shown, "the popup is shown")
        wait_until(lambda: self.read("clip-popup", "return document.querySelectorAll('.clip-list > li').length;")
                   == len(self.history()), "the popup lists every entry")

    def banner(self):
        return self.read("clip-popup", "return document.querySelector('.clip-banner')?.textContent ?? null;")

    def copy_natively(self, text):
        self.desktop.wl_copy(text)
        wait_until(lambda: self.history()[:1] == [text], f"{text!r} is recorded")

    def pick_to_the_dialog(self):
        """Enter on the popup's first row, for a pick that brings KDE's consent dialog, which a user answers
        once it has the focus."""
        self.show_popup()
        self.desktop.keys("Return")
        wait_until(lambda: window_active(self.desktop, CONSENT_DIALOG), "KDE asks for remote control")

    def refuse_in_the_dialog(self):
        """Escape to the consent dialog, again while it stays. On a busy machine the dialog KWin has just made
        active loses an Escape sent at once (3 of 3 runs beside the other desktop's journey under load), and a
        person who sees it still there presses it again. Only Escape is pressed again: Tab moves on each time."""
        self.press_while_shown(lambda: self.desktop.keys("Escape"), lambda: window_shown(self.desktop, CONSENT_DIALOG),
                               "Escape closes the dialog")

    def test_8_enter_pastes_into_native_windows_after_one_consent_and_into_xterm_as_before(self):
        started = self.program.log_text().count("remote control started")
        self.assertEqual(started, 0, "no paste asked for remote control before")
        # An Xwayland terminal that had the focus is pasted into by the X11 keys, and the desktop asks
        # nothing: the consent has not been given yet.
        self.copy_natively("pasted into the terminal")
        typed = self.desktop.root / "home" / "typed-in-xterm.txt"
        terminal = self.desktop.popen(
            ["xterm", "-title", "cv-kde-paste-xterm", "-e", "sh", "-c",
             f"stty -icanon -echo min 1 time 0 && exec cat > '{typed}'"],
            env=self.program.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: self.x_window_active() and typed.exists(), "the Xwayland terminal has the focus")
            self.show_popup()
            self.desktop.keys("Return")
            wait_until(lambda: typed.exists() and typed.read_text() == "pasted into the terminal",
                       "the terminal took the text")
        finally:
            if terminal.poll() is None:
                terminal.terminate()
            terminal.wait(timeout=WAIT_S)
        self.assertFalse(window_shown(self.desktop, CONSENT_DIALOG), "the X11 paste asked for no remote control")
        wait_until(lambda: not self.popup_shown(), "the popup hid after the pick")

        document = self.desktop.root / "home" / "pasted.txt"
        self.open_kwrite(document)
        self.desktop.keys("ctrl+a")
        self.copy_natively("pasted into KWrite")

        # The first pick into a native window asks; refused, the entry stays on the clipboard and the
        # popup comes back saying so until the next key.
        self.pick_to_the_dialog()
        self.assertFalse(self.popup_shown(), "the popup hid for the pick")
        self.refuse_in_the_dialog()
        refused = "Copied, but auto-paste failed (remote control was not allowed). Press Ctrl+V / Ctrl+Shift+V."
        wait_until(lambda: self.popup_shown() and self.banner() == refused, "the popup says why nothing was pasted")
        self.assertEqual(self.desktop.wl_paste(), "pasted into KWrite", "the entry is on the clipboard")
        holds_for(lambda: self.banner() == refused, "the message", 1)
        self.desktop.keys("Escape")
        wait_until(lambda: not self.popup_shown(), "Escape hides the popup")

        # Asked again at the next pick, and allowed as a user allows it: Tab to the Allow button, Enter.
        self.pick_to_the_dialog()
        self.desktop.keys("Tab")
        self.desktop.keys("Return")
        wait_until(lambda: not window_shown(self.desktop, CONSENT_DIALOG), "the dialog went")
        self.program.wait_for_log("remote control started", timeout=WAIT_S)
        self.program.wait_for_log("auto-pasted", timeout=WAIT_S, count=2)
        self.assertFalse(self.popup_shown(), "the popup stayed hidden")
        self.saved_as(document, "pasted into KWrite")

        # The second pick asks nothing.
        self.desktop.keys("ctrl+a")
        self.copy_natively("pasted again without asking")
        self.show_popup()
        self.desktop.keys("Return")
        self.program.wait_for_log("auto-pasted", timeout=WAIT_S, count=3)
        self.saved_as(document, "pasted again without asking")
        self.assertFalse(self.popup_shown(), "the popup hid after the pick")
        self.assertNotIn(CONSENT_DIALOG, [w["caption"][:len(CONSENT_DIALOG)] for w in kwin_windows(self.desktop)])

        # A GTK window native to Wayland takes it too.
        target = subprocess.Popen([PASTE_TARGET, "--wayland"], env=self.desktop.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        try:
            lines = OutputLines(target)
            wait_until(lambda: "focus in" in lines.seen(), "the GTK window has the focus")
            self.show_popup()
            self.desktop.keys("Return")
            wait_until(lambda: "received: pasted again without asking" in lines.seen(),
                       "the GTK window got the text")
            self.assertFalse(self.popup_shown(), "the popup hid after the pick")
        finally:
            target.terminate()
            target.wait(timeout=WAIT_S)
            target.stdout.close()
        self.assertEqual(self.program.log_text().count("remote control started"), 1, "the desktop asked once")
        self.assertNotIn("auto-paste failed error=the window", self.program.log_text())

    def test_9_remote_control_ended_in_the_tray_is_asked_for_again_at_the_next_pick(self):
        self.assertEqual(self.program.log_text().count("remote control started"), 1)
        end_remote_control(self.desktop)
        document = self.desktop.root / "home" / "after-the-end.txt"
        self.open_kwrite(document)
        self.desktop.keys("ctrl+a")
        self.copy_natively("pasted after the end")
        self.pick_to_the_dialog()
        self.desktop.keys("Tab")
        self.desktop.keys("Return")
        self.saved_as(document, "pasted after the end")
        self.assertEqual(self.program.log_text().count("remote control started"), 2)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
