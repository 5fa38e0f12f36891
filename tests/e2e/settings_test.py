"""The settings tab in the real program, driven through WebKitWebDriver under openbox: what it
tells about the installation, the start-at-log-in switch writing and removing the autostart
entry, and a hotkey recorded from a real key press, stored, and then working."""
import json
import shutil
import time
import unittest

from program import IDENTIFIER, Program, WithWindowManager, visible_windows, wait_until, xdotool
from webdriver import Session

RENDERED = "return performance.getEntriesByName('cv:root-rendered').length > 0;"


@unittest.skipIf(shutil.which("WebKitWebDriver") is None, "WebKitWebDriver is not installed (scripts/setup installs it)")
class SettingsTest(WithWindowManager, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.program = Program()
        cls.session = Session(cls.program)
        cls.session.navigate("app://localhost/")
        cls.wait_for(RENDERED, "the root view rendered")
        # The welcome screen is another test's; the tabs show from now on.
        cls.session.run("await window.__CV__.invoke('app_onboarding_finish'); return null;")
        cls.session.navigate("app://localhost/")
        cls.wait_for(RENDERED, "the root view rendered again")

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.program.close()
        super().tearDownClass()

    def setUp(self):
        # Each test starts on the settings tab of the shown main window.
        self.session.run("await window.__CV__.invoke('app_show', { target: 'main' }); return null;")
        self.wait_for("return await window.__CV__.isVisible();", "the main window showed")
        self.session.run("document.querySelector('.tab[data-tab=\"settings\"]').click(); return null;")
        self.wait_for("return document.querySelector('.settings .about dd') !== null;", "the settings tab showed")

    @classmethod
    def wait_for(cls, script, what, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if cls.session.run(script) is True:
                return
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting until {what}")

    def focus_main(self):
        wait_until(lambda: visible_windows("Corvantis"), "the main window is mapped")
        window = visible_windows("Corvantis")[0]
        xdotool("windowactivate", "--sync", window)
        wait_until(lambda: xdotool("getactivewindow").stdout.split() == [window], "the main window has the focus")

    def test_the_about_list_shows_the_version_and_the_session(self):
        about = self.session.run("return [...document.querySelectorAll('.about dd')].map((d) => d.textContent);")
        self.assertEqual(about[:2], ["0.9.0", "linux · X11/native · unknown"])
        self.assertEqual(about[3], str(self.program.data_dir))

    def test_the_startup_switch_writes_and_removes_the_autostart_entry(self):
        entry = self.program.root / "config" / "autostart" / f"{IDENTIFIER}.desktop"
        switch = "document.querySelectorAll('.settings > section')[1].querySelector('input[type=checkbox]')"
        self.wait_for(f"return {switch} !== null;", "the switch showed")
        self.assertFalse(entry.exists())
        self.session.run(f"{switch}.click(); return null;")
        self.wait_for(f"return {switch}.checked;", "the switch followed the answer")
        self.assertIn("--background", entry.read_text())
        self.session.run(f"{switch}.click(); return null;")
        self.wait_for(f"return !{switch}.checked;", "the switch followed the answer")
        self.assertFalse(entry.exists())

    def test_a_recorded_hotkey_is_stored_and_then_toggles_the_main_window(self):
        self.wait_for("return document.querySelector('.hotkey-table') !== null;", "the hotkeys showed")
        self.focus_main()
        self.session.run("document.querySelector('.hotkey-table tr .hk-actions .btn').click(); return null;")
        self.wait_for("return document.querySelector('.recording-hint') !== null;", "the row records")
        xdotool("key", "super+ctrl+k")
        self.wait_for("return document.querySelector('.hk-check kbd')?.textContent === 'Super+Ctrl+K';",
                      "the check answered")
        self.session.run("document.querySelector('.hk-check .btn.primary').click(); return null;")
        self.wait_for("return document.querySelector('.hk-flash')?.textContent === 'Saved Super+Ctrl+K';",
                      "the flash showed")
        self.assertEqual(json.loads(self.program.setting("hotkeys"))["notes"], "Super+Ctrl+K")

        # The main window is shown on the notes tab by its new key, and hidden by it again.
        self.focus_main()
        xdotool("key", "super+ctrl+k")
        self.wait_for("return document.querySelector('.settings') === null;", "the notes tab came to the front")
        xdotool("key", "super+ctrl+k")
        wait_until(lambda: not visible_windows("Corvantis"), "the main window is hidden")
        xdotool("key", "super+ctrl+k")
        wait_until(lambda: visible_windows("Corvantis"), "the main window is shown again")


if __name__ == "__main__":
    unittest.main()
