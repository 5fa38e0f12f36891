"""GNOME under Wayland, timed in the real release program in a headless GNOME session of its own
(tests/wayland/sessions.py), the program an Xwayland client as on the desktop, the keys real ones through
mutter:
- the hotkey to the popup: from Super+Alt+V's V going down (the custom keybinding the program wrote, which
  gsd-media-keys runs as `<program> toggle clipboard`) to the first frame of the popup shown with its rows,
  the keyboard and the search focused (goal under 150 ms), a median of 20;
- Enter to the text in a native window: from Enter going down in the popup to the text in a native Wayland
  window (a GTK3 field with GDK_BACKEND=wayland that reports every change), pasted through the desktop's
  RemoteDesktop portal after the consent was given once (goal under 200 ms), a median of 10."""
import os
import pathlib
import sqlite3
import subprocess
import sys
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "tests" / "wayland"))
sys.path.insert(0, str(ROOT / "bench"))
from clipboard_popup import SHOWN_READY  # noqa: E402
from goals import report  # noqa: E402
from program import Program  # noqa: E402
from sessions import GnomeSession, missing_gnome_programs, wait_until  # noqa: E402
from webdriver import Session  # noqa: E402

SHOWINGS = 20
PICKS = 10
SHOWN_GOAL_MS = 150
PASTED_GOAL_MS = 200
CONSENT_TITLE = "Remote desktop"
TEXT = "pasted in the benchmark"


class NativeField:
    """The GTK3 field as a native Wayland window; each line it says is kept with the wall-clock ms it came."""

    def __init__(self, desktop, binary):
        self.process = desktop.popen([binary, "--wayland"], env={**desktop.env, "GDK_BACKEND": "wayland"},
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()
        wait_until(lambda: any(line == "ready" for _, line in self.lines), "the native field is shown")

    def _read(self):
        for line in self.process.stdout:
            self.lines.append((time.time() * 1000, line.rstrip("\n")))

    def changed_after(self, seen, text):
        """The time at which the field's text first ended with `text`, of the lines after the first `seen`."""
        wait_until(lambda: any(line.startswith("received: ") and line.endswith(text) for _, line in self.lines[seen:]),
                   f"{text!r} is pasted", timeout=20)
        return next(at for at, line in self.lines[seen:] if line.startswith("received: ") and line.endswith(text))


def main():
    if missing_gnome_programs():
        sys.exit("cannot start a GNOME session: missing " + ", ".join(missing_gnome_programs()))
    target = os.environ.get("CV_PASTE_TARGET", "build/release/app/cv_e2e_paste_target")
    if not os.access(target, os.X_OK):
        sys.exit(f"the paste target {target!r} is missing: the release build makes cv_e2e_paste_target")
    desktop = GnomeSession().start()
    program = Program()
    session = None
    try:
        desktop.join(program.env)
        session = Session(program, ["--background"])
        program.wait_for_log("clipboard watcher started backend=x11")
        for _ in range(2):  # the quick-note view, then the clipboard popup's
            session.switch_to(session.new_window())
        field = NativeField(desktop, target)
        wait_until(lambda: (desktop.focused() or {}).get("title") == "Paste target", "the field has the focus")

        def hidden():
            session.wait_for("return document.visibilityState === 'hidden';", "the popup is hidden", 15)

        def show():
            hidden()
            waiting = session.run_later(SHOWN_READY)
            pressed = desktop.keys("super+alt+v")
            return waiting.result(timeout=15) - pressed

        # Made before the popup shows: a native program copying takes the focus from it. Each pick makes the
        # entry picked the newest again.
        desktop.wl_copy(TEXT)
        with sqlite3.connect(program.data_dir / "corvantis.db") as db:
            wait_until(lambda: db.execute("SELECT 1 FROM clip_entries WHERE content = ?", (TEXT,)).fetchone(),
                       "the copy is recorded")
        # The consent, given once as a person gives it, with the keys: the switch, then Share.
        show()
        seen = len(field.lines)
        desktop.keys("Return")
        wait_until(lambda: (desktop.focused() or {}).get("title") == CONSENT_TITLE, "the desktop asks", every=0.05)
        desktop.keys("space")
        time.sleep(0.3)
        desktop.keys("shift+Tab", "Return")
        field.changed_after(seen, TEXT)

        shown, pasted = [], []
        for showing in range(1, SHOWINGS + 1):
            shown.append(show())
            if showing <= PICKS:
                seen = len(field.lines)
                pressed = desktop.keys("Return")
                pasted.append(field.changed_after(seen, TEXT) - pressed)
            else:
                desktop.keys("Escape")
        report([("Super+Alt+V to the popup shown with its rows, search focused", shown, SHOWN_GOAL_MS),
                ("Enter to the text in a native window, through the portal", pasted, PASTED_GOAL_MS)], "times")
    finally:
        if session is not None:
            session.close()
        program.close()
        desktop.close()


if __name__ == "__main__":
    main()
