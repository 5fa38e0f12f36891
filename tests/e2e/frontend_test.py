"""The web UI in the real program: WebKitWebDriver starts the binary as its browser, the main
window's page greets a first start with the welcome screen and shows its tabs after "Get
started". A screenshot of each step is kept under the build folder."""
import os
import pathlib
import shutil
import subprocess
import unittest

from webdriver import MAIN_PAGE, RENDERED, WithSession, needs_webdriver


@unittest.skipIf(shutil.which("import") is None, "ImageMagick is not installed (scripts/setup installs it)")
@needs_webdriver
class FrontendTest(WithSession, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.artifacts = pathlib.Path(os.environ.get("CV_E2E_ARTIFACTS", cls.program.root / "artifacts"))
        cls.artifacts.mkdir(parents=True, exist_ok=True)

    def keep_screenshot(self, name):
        # WebKit paints no hidden view.
        self.session.show_main()
        # WebKitWebDriver's own screenshot waits for a snapshot that WebKit under Xvfb without
        # compositing never delivers; the X server's picture of the screen shows the same.
        subprocess.run(["import", "-window", "root", f"png:{self.artifacts / name}"], check=True, timeout=60)

    def test_a_first_start_shows_the_welcome_screen_then_the_tabs(self):
        self.session.navigate(MAIN_PAGE)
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
        # Until onboarding answers, the root is the welcome's empty frame; the tab bar is what follows it.
        self.session.navigate(MAIN_PAGE)
        self.wait_for(RENDERED, "the root view rendered again")
        self.wait_for("return document.querySelector('.tabs') !== null;", "the tab bar showed again")
        self.assertEqual(self.session.run("return document.querySelector('.welcome') === null;"), True)


if __name__ == "__main__":
    unittest.main()
