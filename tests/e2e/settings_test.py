"""The settings tab in the real program, driven through WebKitWebDriver under openbox: what it
tells about the installation, the start-at-log-in switch writing and removing the autostart
entry, and a hotkey recorded from a real key press, stored, and then working."""
import json
import unittest

from program import DESKTOP_ID, IDENTIFIER, WithWindowManager, focus_window, visible_windows, wait_until, xdotool
from webdriver import WithSession, needs_webdriver


@needs_webdriver
class SettingsTest(WithSession, WithWindowManager, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The welcome screen is another test's; the tabs show from now on.
        cls.session.finish_onboarding()

    def setUp(self):
        # Each test starts on the settings tab of the shown main window.
        self.session.show_main()
        self.session.open_tab("settings")
        self.wait_for("return document.querySelector('.settings .about dd') !== null;", "the settings tab showed")

    def test_the_about_list_shows_the_version_and_the_session(self):
        about = self.session.run("return [...document.querySelectorAll('.about dd')].map((d) => d.textContent);")
        # openbox has no tray of either kind, and nothing on the test's bus hosts StatusNotifier icons.
        self.assertEqual(about[:2], ["0.9.0", "linux · X11/native · unknown"
                                     "This desktop shows no tray icons, so the Corvantis tray menu is out of reach. "
                                     "Meanwhile the shortcuts and Corvantis in the app menu reach everything from any "
                                     "window."])
        self.assertEqual(about[3], str(self.program.data_dir))

    def test_an_x11_session_pastes_with_its_own_keys_and_instant_paste_names_the_missing_device(self):
        info = self.session.run("return await window.__CV__.invoke('clip_paste_info', {});")
        self.assertEqual(info, {"method": "auto", "effective": "auto", "uinputAvailable": False,
                                "ruleInstalled": False, "canEnable": False, "setupCommand": None, "native": True,
                                "needsPermission": False})
        refused = self.session.run("""
            try { return await window.__CV__.invoke('clip_uinput_enable', {}); } catch (e) { return e; }""")
        self.assertEqual(refused["code"], "unsupported")
        self.assertIn("/dev/uinput", refused["message"])

    def test_the_startup_switch_writes_and_removes_the_autostart_entry(self):
        entry = self.program.root / "config" / "autostart" / f"{DESKTOP_ID}.desktop"
        former = self.program.root / "config" / "autostart" / f"{IDENTIFIER}.desktop"
        switch = "document.querySelectorAll('.settings > section')[1].querySelector('input[type=checkbox]')"
        self.wait_for(f"return {switch} !== null;", "the switch showed")
        self.assertFalse(entry.exists())
        self.session.run(f"{switch}.click(); return null;")
        self.wait_for(f"return {switch}.checked;", "the switch followed the answer")
        self.assertIn("--background", entry.read_text())
        self.assertFalse(former.exists())
        self.session.run(f"{switch}.click(); return null;")
        self.wait_for(f"return !{switch}.checked;", "the switch followed the answer")
        self.assertFalse(entry.exists())

    def test_a_recorded_hotkey_is_stored_and_then_toggles_the_main_window(self):
        self.wait_for("return document.querySelector('.hotkey-table') !== null;", "the hotkeys showed")
        focus_window("Corvantis")
        self.session.run("document.querySelector('.hotkey-table tr .hk-actions .btn').click(); return null;")
        self.wait_for("return document.querySelector('.recording-hint') !== null;", "the row records")
        xdotool("key", "super+ctrl+k")
        self.wait_for("return document.querySelector('.hk-check kbd')?.textContent === 'Super+Ctrl+K';",
                      "the check answered")
        self.session.run("document.querySelector('.hk-capture .btn.primary').click(); return null;")
        self.wait_for("return document.querySelector('.hk-flash')?.textContent === 'Saved Super+Ctrl+K';",
                      "the flash showed")
        self.assertEqual(json.loads(self.program.setting("hotkeys"))["notes"], "Super+Ctrl+K")

        # The main window is shown on the notes tab by its new key, and hidden by it again.
        focus_window("Corvantis")
        xdotool("key", "super+ctrl+k")
        self.wait_for("return document.querySelector('.settings') === null;", "the notes tab came to the front")
        xdotool("key", "super+ctrl+k")
        wait_until(lambda: not visible_windows("Corvantis"), "the main window is hidden")
        xdotool("key", "super+ctrl+k")
        wait_until(lambda: visible_windows("Corvantis"), "the main window is shown again")


if __name__ == "__main__":
    unittest.main()
