"""The AI and System tabs in the real program, driven through WebKitWebDriver: a Codex session log in the
temporary home folder becomes the Codex card, the System tab shows this machine's load, and its CPU switch
stores the tray choice and brings the "sysmon" indicator onto the session bus. The home folder holds no
Claude login, so nothing leaves the machine."""
import json
import pathlib
import subprocess
import time
import unittest

from program import DBUSMENU
from webdriver import WithSession, needs_webdriver

SYSMON_MENU = "/org/ayatana/NotificationItem/sysmon/Menu"


def online_cpus():
    """The logical processors as /proc/stat lists them, one "cpuN" line each."""
    lines = pathlib.Path("/proc/stat").read_text().splitlines()
    return sum(1 for line in lines if line.startswith("cpu") and line[3:4].isdigit())


def sysmon_menu():
    result = subprocess.run([DBUSMENU, "list", SYSMON_MENU], capture_output=True, text=True, timeout=60)
    return result.stdout if result.returncode == 0 else ""


@needs_webdriver
class MonitorTabsTest(WithSession, unittest.TestCase):
    @classmethod
    def prepare_program(cls, program):
        program.add_codex_session()

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.finish_onboarding()

    def test_the_ai_tab_shows_the_codex_card_with_its_five_hour_gauge(self):
        self.session.open_tab("ai")
        self.wait_for("return document.querySelector('.ai-card[data-provider=\"codex\"] .gauge-cell') !== null;",
                      "the Codex card showed its gauges")
        card = self.session.run("""
            const card = document.querySelector('.ai-card[data-provider="codex"]');
            const cell = card.querySelector('.gauge-cell[data-window="five_hour"]');
            return { title: card.querySelector('.ai-card-title').textContent,
                     plan: card.querySelector('.badge.plan')?.textContent ?? null,
                     centre: cell.querySelector('.gauge-value').textContent,
                     label: cell.querySelector('.gauge-label').textContent,
                     reset: cell.querySelector('.gauge-sub').textContent };""")
        self.assertEqual(card, {"title": "Codex", "plan": "plus", "centre": "42%", "label": "5-hour limit",
                                "reset": "resets in 0 min"})

    def test_the_system_tab_shows_this_machine_and_its_cpu_switch_brings_the_indicator(self):
        self.session.open_tab("system")
        self.wait_for("return document.querySelectorAll('.sys-gauges .gauge').length === 3;", "the three gauges showed")
        seen = self.session.run("""
            return [...document.querySelectorAll('.sys-gauges .gauge-cell')].map((cell) => ({
                label: cell.querySelector('.gauge-label').textContent,
                subs: [...cell.querySelectorAll('.gauge-sub')].map((s) => s.textContent) }));""")
        self.assertEqual([cell["label"] for cell in seen], ["CPU", "RAM", "Disk"])
        self.assertEqual(seen[0]["subs"], [f"{online_cpus()} cores"])
        self.assertRegex(seen[1]["subs"][0], r"^\d+\.\d / \d+\.\d GB$")
        self.assertEqual(seen[2]["subs"][1:], ["/"])
        self.assertEqual(sysmon_menu(), "", "no indicator before a bar is chosen")

        self.session.run("document.querySelector('.sys-tray [data-metric=\"cpu\"] input').click(); return null;")
        self.wait_for("return document.querySelector('.sys-gauges .gauge-cell.on-bar') !== null;",
                      "the answer marked the processor")
        self.assertEqual(json.loads(self.program.setting("sysmon.tray")), {"cpu": True, "ram": False, "disk": False})
        deadline = time.monotonic() + 60
        while "%  CPU'" not in sysmon_menu():
            self.assertLess(time.monotonic(), deadline, "the sysmon indicator appeared")
            time.sleep(0.2)

        self.session.run("document.querySelector('.sys-tray [data-metric=\"cpu\"] input').click(); return null;")
        self.wait_for("return document.querySelector('.sys-gauges .gauge-cell.on-bar') === null;",
                      "the answer removed the mark")
        deadline = time.monotonic() + 60
        while sysmon_menu() != "":
            self.assertLess(time.monotonic(), deadline, "the sysmon indicator went away")
            time.sleep(0.2)


if __name__ == "__main__":
    unittest.main()
