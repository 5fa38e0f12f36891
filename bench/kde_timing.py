"""KDE Plasma under Wayland, timed in the real release program in a headless KDE session of its own
(tests/wayland/sessions.py), the program an Xwayland client as on the desktop:
- a native copy recorded: from starting wl-copy (a native Wayland program) to the entry committed in the
  database, as another connection to the file sees it; the time includes wl-copy's own start (goal under
  100 ms);
- the bound command to the popup: from starting `<program> toggle clipboard`, what a shortcut bound in
  System Settings runs, to the first frame of the popup shown with its rows, the keyboard and the search
  focused (goal under 150 ms); and the same from pressing that shortcut (Meta+Alt+V, bound as Add Command
  binds it, pressed through KWin's fake input by our helper, whose start the time includes);
- Enter to the text in a native window: a GTK window native to Wayland has the focus, the popup is shown by
  the bound shortcut, and from pressing Enter (through the helper) to the window saying the text arrived,
  after the desktop's consent was given once at a first pick, as a user gives it (goal under 200 ms). The
  program runs in the scope Plasma's launcher gives it, so KDE knows it and asks.
Each is a median of 20, the paste of 10."""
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
from kde_windows import AppScope, window_active  # noqa: E402
from program import OutputLines, Program, command_names, descendants  # noqa: E402
from sessions import KdeSession, missing_kde_programs, wait_until  # noqa: E402
from webdriver import Session  # noqa: E402

COPIES = 20
SHOWINGS = 20
PASTES = 10
COPY_GOAL_MS = 100
SHOWN_GOAL_MS = 150
PASTE_GOAL_MS = 200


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
    paste_target = os.environ.get("CV_PASTE_TARGET", "build/release/app/cv_e2e_paste_target")
    if not os.access(paste_target, os.X_OK):
        sys.exit(f"the GTK window {paste_target!r} is missing: the release build makes cv_e2e_paste_target")
    desktop = KdeSession()
    desktop.grant_fake_input(fake_input)
    # KWin runs the bound command from a folder of its own: the program's whole path, as Settings shows it.
    binary = os.path.abspath(os.environ["CORVANTIS_BIN"])
    desktop.bind_command(f"{binary} toggle clipboard", "Meta+Alt+V", "corvantis-clipboard")
    desktop.start()
    program = Program()
    session = None
    scope = AppScope("app.corvantis.Corvantis")
    target = None
    try:
        env = program.env
        desktop.join(env)
        session = Session(program, ["--background"])
        scope.enter(next(pid for pid in descendants(session.driver.pid) if command_names([pid]) == ["corvantis"]))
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

        target = subprocess.Popen([paste_target, "--wayland"], env=desktop.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        lines = OutputLines(target)
        wait_until(lambda: "focus in" in lines.seen(), "the GTK window has the focus")
        newest = "pasted into the native window"
        desktop.wl_copy(newest)
        with sqlite3.connect(program.data_dir / "corvantis.db") as db:
            committed(db, newest, time.time() * 1000 + 20_000)
        pasted = []
        for paste in range(PASTES + 1):
            session.wait_for("return document.visibilityState === 'hidden';", "the popup is hidden", 15)
            waiting = session.run_later(SHOWN_READY)
            desktop.keys("super+alt+v")
            waiting.result(timeout=15)
            before = len(lines.stamped())
            began = time.time() * 1000
            desktop.keys("Return")
            if paste == 0:
                # The first pick asks; allowed as a user allows it, it is not counted.
                wait_until(lambda: window_active(desktop, "Remote control requested"),
                           "KDE asks for remote control, its dialog focused")
                desktop.keys("Tab")
                desktop.keys("Return")
            wait_until(lambda: any(line == f"received: {newest}" for _, line in lines.stamped()[before:]),
                       f"paste {paste}: the text reaches the window")
            if paste > 0:
                pasted.append(next(at for at, line in lines.stamped()[before:] if line == f"received: {newest}")
                              - began)
            desktop.keys("ctrl+a", "BackSpace")
            wait_until(lambda: lines.stamped()[-1][1] == "received: ", "the field is empty again")
        # The shortcut below is timed as before, with no window of another program.
        target.terminate()
        target.wait(timeout=60)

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
                ("its shortcut pressed to the popup shown with its rows, search focused", pressed, SHOWN_GOAL_MS),
                ("Enter in the popup to the text in a native window, consent given", pasted, PASTE_GOAL_MS)],
               "times")
        # What of it is the command's own process, most of it loading the libraries it links.
        print(f"of it, the command's run until it ended: median {statistics.median(launched):.1f} ms")
    finally:
        if target is not None:
            if target.poll() is None:
                target.terminate()
            target.wait(timeout=60)
            target.stdout.close()
        if session is not None:
            session.close()
        program.close()
        desktop.close()
        scope.close()


if __name__ == "__main__":
    main()
