"""The three windows of the real program on a desktop with a window manager."""
import subprocess
import unittest

from program import (Program, ScreenEvents, WithWindowManager, has_focus, holds_for, shown_window, visible_windows,
                     wait_until, xdotool)


class WindowsTest(WithWindowManager, unittest.TestCase):
    def setUp(self):
        self.program = Program()
        self.program.start("--background")
        self.other = None

    def tearDown(self):
        if self.other is not None:
            self.other.kill()
            self.other.wait()
        self.program.close()

    def toggle(self, target):
        result = self.program.run("toggle", target)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_toggle_shows_and_hides_the_clipboard_popup(self):
        self.assertEqual(visible_windows("Clipboard"), [])
        self.toggle("clipboard")
        wait_until(lambda: visible_windows("Clipboard"), "the popup is shown")
        self.program.wait_for_log("toggle label=clip-popup visible=false focused=false")
        wait_until(lambda: has_focus("Clipboard"), "the popup has the focus")
        self.toggle("clip")
        wait_until(lambda: not visible_windows("Clipboard"), "the popup is hidden again")

    def test_every_window_carries_the_program_icon(self):
        for target, title in [("main", "Corvantis"), ("clipboard", "Clipboard"), ("quick-note", "Quick note")]:
            self.toggle(target)
            icon = subprocess.run(["xprop", "-id", shown_window(title), "_NET_WM_ICON"],
                                  capture_output=True, text=True).stdout
            # xprop draws the icon it finds; the program's is 64 pixels square.
            self.assertIn("Icon (64 x 64):", icon, title)
            self.toggle(target)
            wait_until(lambda: not visible_windows(title), f"the {title} window is hidden")

    def test_popup_hides_when_another_window_takes_the_focus(self):
        self.other = subprocess.Popen(["xmessage", "-name", "other", "-title", "Other", "another program"])
        wait_until(lambda: visible_windows("Other"), "the other program's window is up")
        self.toggle("clipboard")
        wait_until(lambda: visible_windows("Clipboard"), "the popup is shown")
        wait_until(lambda: has_focus("Clipboard"), "the popup has the focus")
        xdotool("windowactivate", "--sync", shown_window("Other"))
        wait_until(lambda: not visible_windows("Clipboard"), "the popup hides")
        self.program.wait_for_log("popup lost focus, hiding label=clip-popup")

    def test_closing_the_main_window_only_hides_it(self):
        self.toggle("main")
        main = shown_window("Corvantis")
        wait_until(lambda: xdotool("getactivewindow").stdout.strip() == main, "the main window has the focus")
        xdotool("key", "alt+F4")  # the window manager closes the active window
        wait_until(lambda: not visible_windows("Corvantis"), "the main window is hidden")
        try:
            holds_for(lambda: self.program.process.poll() is None, "the program running after its window closed", 0.5)
        except AssertionError as ended:
            self.fail(f"{ended}:\n" + self.program.process.stderr.read()[-4000:])
        self.program.run("show", "ports")
        wait_until(lambda: visible_windows("Corvantis"), "the same main window comes back")


class PaintAheadTest(WithWindowManager, unittest.TestCase):
    """The clipboard popup's page is drawn once at start-up, off the screen, so that its first show is as quick
    as a later one: the user working in another window sees nothing of it and keeps the focus."""

    def test_the_popup_painted_ahead_at_start_up_shows_nothing_and_takes_no_focus(self):
        other = subprocess.Popen(["xmessage", "-name", "other", "-title", "Other", "another program"])
        program = Program()
        try:
            window = shown_window("Other")
            xdotool("windowactivate", "--sync", window)
            wait_until(lambda: xdotool("getactivewindow").stdout.split() == [window], "the other window has the focus")
            screen = ScreenEvents(window)
            try:
                program.start("--background")
                program.wait_for_log("page painted ahead label=clip-popup drawn=true")
                # What a late frame or focus change would still bring.
                holds_for(lambda: visible_windows("Clipboard") == [], "the popup unseen", 0.5)
                self.assertEqual(screen.seen(), [])
            finally:
                screen.close()
            self.assertEqual(xdotool("getactivewindow").stdout.split(), [window])
            # The page went back into its window: the first show brings it, with the keyboard.
            self.assertEqual(program.run("toggle", "clipboard").returncode, 0)
            wait_until(lambda: has_focus("Clipboard"), "the popup has the focus")
        finally:
            program.close()
            other.kill()
            other.wait()


if __name__ == "__main__":
    unittest.main(verbosity=2)
