"""The main tray of the real program, read and clicked over the session bus."""
import subprocess
import tempfile
import time
import unittest

from program import DBUSMENU, Program, WithWindowManager, visible_windows, wait_until

MENU = "/org/ayatana/NotificationItem/corvantis/Menu"


SYSMON_MENU = "/org/ayatana/NotificationItem/sysmon/Menu"


def menu(action, label=None, path=MENU):
    args = [DBUSMENU, action, path] + ([label] if label else [])
    return subprocess.run(args, capture_output=True, text=True, timeout=60)


def listed(path=MENU):
    result = menu("list", path=path)
    return result.stdout if result.returncode == 0 else ""


class TrayTest(WithWindowManager, unittest.TestCase):
    def setUp(self):
        self.program = Program()
        # The language of the environment must not decide for "auto".
        self.program.use_language("en_US.UTF-8")

    def tearDown(self):
        self.program.close()

    def test_the_menu_follows_the_stored_language(self):
        self.program.start("--background")
        wait_until(lambda: "'Quit Corvantis'" in listed(), "the English menu is exported")
        self.program.put_setting("ui.language", '"fr"')
        self.program.run("quit")
        self.program.wait_for_exit()

        self.program.start("--background")
        wait_until(lambda: "'Quitter Corvantis'" in listed(), "the French menu is exported")
        layout = listed()
        for text in ("Nouvelle note rapide", "Historique du presse-papiers", "Ouvrir Corvantis"):
            self.assertIn(f"'{text}'", layout)

    def test_items_open_the_popup_pause_the_history_and_quit(self):
        self.program.start("--background")
        wait_until(lambda: "'Save Clipboard History'" in listed(), "the menu is exported")

        self.assertEqual(menu("click", "Clipboard History").returncode, 0)
        wait_until(lambda: visible_windows("Clipboard"), "the popup is shown")

        def pause_mark():
            layout = listed()
            at = layout.find("'Save Clipboard History'")
            return layout[at:layout.find("}", at)]

        self.assertIn("'toggle-state': <1>", pause_mark())
        self.assertEqual(menu("click", "Save Clipboard History").returncode, 0)
        self.program.wait_for_log("clipboard history paused=true until=None")
        wait_until(lambda: "'toggle-state': <0>" in pause_mark(), "the mark is cleared")
        self.assertEqual(self.program.setting("clipboard.paused"), "true")

        self.assertEqual(menu("click", "Quit Corvantis").returncode, 0)
        code, _ = self.program.wait_for_exit()
        self.assertEqual(code, 0)
        self.assertTrue(self.program.log_text().rstrip().endswith("corvantis_lib: stopped"),
                        self.program.log_text()[-500:])

    def test_the_system_monitor_shows_its_own_indicator(self):
        self.program.start("--background")
        wait_until(lambda: "'Quit Corvantis'" in listed(), "the main menu is exported")
        self.assertEqual(listed(SYSMON_MENU), "", "nothing is shown by default")
        self.program.put_setting("sysmon.tray", '{"cpu":true}')
        self.program.run("quit")
        self.program.wait_for_exit()

        self.program.start("--background")
        wait_until(lambda: "'Open System…'" in listed(SYSMON_MENU), "the system monitor's menu is exported")
        layout = listed(SYSMON_MENU)
        for row in ("%  CPU'", "%  RAM'", "%  Disk'", " cores'", " GB'", " GB · /'"):
            self.assertIn(row, layout)
        self.assertEqual(visible_windows("Corvantis"), [])
        self.assertEqual(menu("click", "Open System…", path=SYSMON_MENU).returncode, 0)
        wait_until(lambda: visible_windows("Corvantis"), "the main window is shown")

    def test_the_system_monitor_announces_a_new_icon_only_for_a_new_picture(self):
        # The disk's bar alone: its picture stays while the tooltip's figures change on each pass.
        self.program.start("--background")
        self.program.put_setting("sysmon.tray", '{"disk":true}')
        self.program.run("quit")
        self.program.wait_for_exit()
        rule = "type='signal',interface='org.kde.StatusNotifierItem',path='/org/ayatana/NotificationItem/sysmon'"
        with tempfile.TemporaryFile("w+") as out:
            monitor = subprocess.Popen(["dbus-monitor", "--session", rule], stdout=out, text=True)
            try:
                def heard(member):
                    out.seek(0)
                    return out.read().count(f"member={member}\n")

                wait_until(lambda: heard("NameLost"), "the bus monitor listens")
                self.program.start("--background")
                wait_until(lambda: "'Open System…'" in listed(SYSMON_MENU), "the system monitor's menu is exported")
                first = heard("NewIcon")
                time.sleep(12)  # six passes of the monitor
                self.assertLessEqual(heard("NewIcon") - first, 1, "a new icon announced without a new picture")
            finally:
                monitor.terminate()
                monitor.wait()


if __name__ == "__main__":
    unittest.main()
