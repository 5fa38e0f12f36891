"""KDE Plasma under Wayland, timed in the real release program in a headless KDE session of its own
(tests/wayland/sessions.py), the program an Xwayland client as on the desktop:
- a native copy recorded: from starting wl-copy (a native Wayland program) to the entry committed in the
  database, as another connection to the file sees it; the time includes wl-copy's own start (goal under
  100 ms);
- the bound command to the popup: from starting `<program> toggle clipboard`, what a shortcut bound in
  System Settings runs, to the first frame of the popup shown with its rows, the keyboard and the search
  focused (goal under 150 ms); and the same from pressing that shortcut (Meta+Alt+V, bound as Add Command
  binds it, pressed through KWin's fake input by our helper, whose start the time includes).
Each is a median of 20."""
import os
import pathlib
import sqlite3
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "tests" / "wayland"))
sys.path.insert(0, str(ROOT / "bench"))
from clipboard_popup import SHOWN_READY  # noqa: E402
from goals import report  # noqa: E402
from program import Program  # noqa: E402
from sessions import KdeSession, missing_kde_programs  # noqa: E402
from webdriver import Session  # noqa: E402

COPIES = 20
SHOWINGS = 20
COPY_GOAL_MS = 100
SHOWN_GOAL_MS = 150


def committed(db, text, deadline):
    """The wall-clock time in ms at which the entry first showed, polled every half millisecond."""
    while True:
        if db.execute("SELECT 1 FROM clip_entries WHERE content = ?", (text,)).fetchone() is not None:
            return time.time() * 1000
        if time.time() * 1000 > deadline:
            raise AssertionError(f"{text!r} was never recorded")
        time.sleep(0.0005)


def main():
    if missing_kde_programs():
        sys.exit("cannot start a KDE session: missing " + ", ".join(missing_kde_programs()))
    fake_input = os.environ.get("CV_KDE_FAKE_INPUT", "build/release/tests/wayland/cv_kde_fake_input")
    if not os.access(fake_input, os.X_OK):
        sys.exit(f"the input helper {fake_input!r} is missing: the release build makes cv_kde_fake_input")
    desktop = KdeSession()
    desktop.grant_fake_input(fake_input)
    desktop.bind_command(f"{os.environ['CORVANTIS_BIN']} toggle clipboard", "Meta+Alt+V", "corvantis-clipboard")
    desktop.start()
    program = Program()
    session = None
    try:
        env = program.env
        desktop.join(env)
        session = Session(program, ["--background"])
        program.wait_for_log("clipboard watcher started backend=wayland")
        for _ in range(2):  # the quick-note view, then the clipboard popup's
            session.switch_to(session.new_window())

        copied = []
        with sqlite3.connect(program.data_dir / "corvantis.db") as db:
            for i in range(COPIES):
                text = f"native copy {i} {time.time()}"
                began = time.time() * 1000
                desktop.wl_copy(text)
                copied.append(committed(db, text, began + 20_000) - began)

        command = [os.environ["CORVANTIS_BIN"], "toggle", "clipboard"]
        shown, launched = [], []
        for showing in range(1, SHOWINGS + 1):
            session.wait_for("return document.visibilityState === 'hidden';", "the popup is hidden", 15)
            waiting = session.run_later(SHOWN_READY)
            began = time.time() * 1000
            subprocess.run(command, env=env, check=True, timeout=60, stdout=subprocess.DEVNULL)
            launched.append(time.time() * 1000 - began)
            shown.append(waiting.result(timeout=15) - began)
            subprocess.run(command, env=env, check=True, timeout=60, stdout=subprocess.DEVNULL)
        pressed = []
        for showing in range(1, SHOWINGS + 1):
            session.wait_for("return document.visibilityState === 'hidden';", "the popup is hidden", 15)
            waiting = session.run_later(SHOWN_READY)
            began = time.time() * 1000
            desktop.keys("super+alt+v")
            pressed.append(waiting.result(timeout=15) - began)
            desktop.keys("super+alt+v")
        report([("native copy (wl-copy) to the entry recorded", copied, COPY_GOAL_MS),
                ("the bound command to the popup shown with its rows, search focused", shown, SHOWN_GOAL_MS),
                ("its shortcut pressed to the popup shown with its rows, search focused", pressed, SHOWN_GOAL_MS)],
               "times")
        # What of it is the command's own process, most of it loading the libraries it links.
        print(f"of it, the command's run until it ended: median {statistics.median(launched):.1f} ms")
    finally:
        if session is not None:
            session.close()
        program.close()
        desktop.close()


if __name__ == "__main__":
    main()
