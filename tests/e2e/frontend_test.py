"""The web UI in the real program: WebKitWebDriver starts the binary as its browser, the main
window's page greets a first start with the welcome screen and shows its tabs after "Get
started". A screenshot of each step is kept under the build folder."""
import os
import pathlib
import shutil
import subprocess
import time
import unittest

from program import Program
from webdriver import Session

RENDERED = "return performance.getEntriesByName('cv:root-rendered').length > 0;"


@unittest.skipIf(shutil.which("import") is None, "ImageMagick is not installed (scripts/setup installs it)")
@unittest.skipIf(shutil.which("WebKitWebDriver") is None, "WebKitWebDriver is not installed (scripts/setup installs it)")
class FrontendTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = Program()
        cls.session = Session(cls.program)
        cls.artifacts = pathlib.Path(os.environ.get("CV_E2E_ARTIFACTS", cls.program.root / "artifacts"))
        cls.artifacts.mkdir(parents=True, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.program.close()

    def wait_for(self, script, what, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.session.run(script) is True:
                return
            time.sleep(0.05)
        self.fail(f"timed out waiting until {what}")

    def keep_screenshot(self, name):
        # WebKit paints no hidden view, so the window is brought forward as the tray would.
        self.session.run("await window.__CV__.invoke('app_show', { target: 'main' }); return null;")
        self.wait_for("return await window.__CV__.isVisible();", "the main window showed")
        # WebKitWebDriver's own screenshot waits for a snapshot that WebKit under Xvfb without
        # compositing never delivers; the X server's picture of the screen shows the same.
        subprocess.run(["import", "-window", "root", f"png:{self.artifacts / name}"], check=True, timeout=60)

    def test_a_first_start_shows_the_welcome_screen_then_the_tabs(self):
        self.session.navigate("app://localhost/")
        self.wait_for(RENDERED, "the root view rendered")
        self.wait_for("return document.querySelector('.welcome-keys') !== null;", "the welcome screen showed its shortcuts")
        seen = self.session.run("""
            return { title: document.querySelector('.welcome h1').textContent,
                     lang: document.documentElement.lang,
                     keys: [...document.querySelectorAll('.welcome-key kbd')].length > 0,
                     button: document.querySelector('.welcome .btn.primary').textContent };""")
        self.assertEqual(seen, {"title": "Welcome to Corvantis", "lang": "en-US", "keys": True, "button": "Get started"})
        self.keep_screenshot("frontend-welcome.png")

        self.session.run("document.querySelector('.welcome .btn.primary').click(); return null;")
        self.wait_for("return document.querySelector('.tabs') !== null;", "the tab bar showed")
        tabs = self.session.run("return [...document.querySelectorAll('.tab')].map((t) => t.textContent);")
        self.assertEqual(tabs, ["Notes", "Clipboard", "Ports", "Runtimes", "AI", "System", "Settings"])
        self.keep_screenshot("frontend-tabs.png")
        self.assertEqual(self.program.setting("onboarding.done"), "true")

        # The program answers onboarding as done from now on: a new load shows the tabs at once.
        self.session.navigate("app://localhost/")
        self.wait_for(RENDERED, "the root view rendered again")
        self.assertEqual(self.session.run("return document.querySelector('.welcome') === null;"), True)


if __name__ == "__main__":
    unittest.main()
