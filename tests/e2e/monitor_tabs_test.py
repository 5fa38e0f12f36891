"""The AI and System tabs in the real program, driven through WebKitWebDriver: a Codex session log in the
temporary home folder becomes the Codex card, the System tab shows this machine's load, and its CPU switch
stores the tray choice and brings the "sysmon" indicator onto the session bus. The home folder holds no
Claude login, so nothing leaves the machine."""
import json
import pathlib
import shutil
import subprocess
import time
import unittest

from program import Program
from webdriver import Session

RENDERED = "return performance.getEntriesByName('cv:root-rendered').length > 0;"
DBUSMENU = str(pathlib.Path(__file__).resolve().parents[2] / "shell" / "gtk" / "tests" / "dbusmenu.sh")
SYSMON_MENU = "/org/ayatana/NotificationItem/sysmon/Menu"

# One rate-limit snapshot as Codex writes it; the five-hour limit reset in the past.
SNAPSHOT = {
    "timestamp": "2025-01-15T10:30:00Z",
    "type": "event_msg",
    "payload": {"type": "token_count", "rate_limits": {
        "plan_type": "plus",
        "primary": {"window_minutes": 300, "used_percent": 42, "resets_at": 1736960000},
        "secondary": {"window_minutes": 10080, "used_percent": 7.5, "resets_at": 1737000000},
    }},
}


def online_cpus():
    """The logical processors as /proc/stat lists them, one "cpuN" line each."""
    lines = pathlib.Path("/proc/stat").read_text().splitlines()
    return sum(1 for line in lines if line.startswith("cpu") and line[3:4].isdigit())


def sysmon_menu():
    result = subprocess.run([DBUSMENU, "list", SYSMON_MENU], capture_output=True, text=True, timeout=60)
    return result.stdout if result.returncode == 0 else ""


@unittest.skipIf(shutil.which("WebKitWebDriver") is None, "WebKitWebDriver is not installed (scripts/setup installs it)")
class MonitorTabsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = Program()
        for name in ("LC_ALL", "LC_MESSAGES", "LANGUAGE"):
            cls.program.env.pop(name, None)
        cls.program.env["LANG"] = "en_US.UTF-8"
        sessions = cls.program.home / ".codex" / "sessions" / "2025" / "01" / "15"
        sessions.mkdir(parents=True)
        (sessions / "rollout-2025-01-15T10-00-00.jsonl").write_text(
            json.dumps({"timestamp": "2025-01-15T10:00:00Z", "type": "session_meta"}) + "\n"
            + json.dumps(SNAPSHOT) + "\n")
        cls.session = Session(cls.program)
        cls.session.navigate("app://localhost/")
        cls.wait_for(cls, RENDERED, "the root view rendered")
        # Past the welcome screen of a first start.
        cls.session.run("await window.__CV__.invoke('app_onboarding_finish'); return null;")
        cls.session.navigate("app://localhost/")
        cls.wait_for(cls, "return document.querySelector('.tabs') !== null;", "the tab bar showed")

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.program.close()

    def wait_for(self, script, what, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.session.run(script) is True:
                return
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting until {what}")

    def select(self, tab):
        self.session.run(f"document.querySelector('.tab[data-tab=\"{tab}\"]').click(); return null;")

    def test_the_ai_tab_shows_the_codex_card_with_its_five_hour_gauge(self):
        self.select("ai")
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
        self.select("system")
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
