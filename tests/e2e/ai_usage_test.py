"""The AI-usage ring tray of the real program: a Codex session log in the temporary home folder becomes the
"ai-usage" indicator, read and clicked over the session bus. The home folder holds no Claude login, so nothing
leaves the machine."""
import subprocess
import unittest

from program import DBUSMENU, Program, WithWindowManager, visible_windows, wait_until

MENU = "/org/ayatana/NotificationItem/ai_usage/Menu"

USED = "\u2583"
FREE = "\u2581"


def menu(action, label=None):
    args = [DBUSMENU, action, MENU] + ([label] if label else [])
    return subprocess.run(args, capture_output=True, text=True, timeout=60)


def listed():
    result = menu("list")
    return result.stdout if result.returncode == 0 else ""


def item(layout, label):
    """The properties the menu exports for the item with this label, or None."""
    at = layout.find(f"{{'label': <'{label}'>")
    return None if at < 0 else layout[at:layout.find("}", at) + 1]


class AiUsageTrayTest(WithWindowManager, unittest.TestCase):
    def setUp(self):
        self.program = Program()
        self.program.add_codex_session()

    def tearDown(self):
        self.program.close()

    def test_the_codex_rows_are_listed_and_open_opens_the_main_window(self):
        self.program.start("--background")
        self.program.wait_for_log("ai usage refreshed headline=Some(42.0) tools=1")
        wait_until(lambda: "'Open AI Usage\u2026'" in listed(), "the AI usage menu is exported", timeout=60)
        layout = listed()
        rows = [
            ("the refresh item", "Refresh", True),
            ("the header with the plan", "Codex plus", False),
            ("the five-hour row", USED * 11 + FREE * 14 + "  42%  5-hour", True),
            ("the weekly row, its 7.5 % rounded half up", USED * 2 + FREE * 23 + "  8%  Weekly", True),
            ("a reset time already past", "resets in 0m", False),
            ("the tracking submenu", "Track", True),
            ("automatic tracking", "Automatic (highest 5-hour limit)", True),
            ("tracking the five-hour limit", "Codex \u00b7 5-hour", True),
            ("tracking the weekly limit", "Codex \u00b7 Weekly", True),
            ("the way to the AI tab", "Open AI Usage\u2026", True),
        ]
        for name, label, enabled in rows:
            props = item(layout, label)
            self.assertIsNotNone(props, f"{name}: {label!r} in {layout}")
            # dbusmenu leaves "enabled" out while it is true.
            self.assertEqual("'enabled': <false>" not in props, enabled, f"{name}: {props}")
        self.assertIn("'toggle-state': <1>", item(layout, "Automatic (highest 5-hour limit)"))
        self.assertIn("'toggle-state': <0>", item(layout, "Codex \u00b7 Weekly"))
        self.assertEqual(layout.count("'resets in 0m'"), 2, layout)
        self.assertNotIn("Does not report a quota percentage", layout)

        self.assertEqual(visible_windows("Corvantis"), [])
        self.assertEqual(menu("click", "Open AI Usage\u2026").returncode, 0)
        wait_until(lambda: visible_windows("Corvantis"), "the main window is shown")


if __name__ == "__main__":
    unittest.main()
