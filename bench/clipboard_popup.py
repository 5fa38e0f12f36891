"""The clipboard popup in daily use, timed in the real program with real X input under openbox:
from the hotkey to the popup shown with its rows and its search focused (read in the popup's page
through WebKitWebDriver), and from Enter to the picked text in the window the user was typing in
(a GTK field that reports every change). Each is a median of 20 showings, the first showing after
start-up also on its own. Each time starts as the key that completes it goes down, pressed through XTest
on a connection held open (starting xdotool for each key cost 15-25 ms of a loaded machine before the
first key, and it waits 12 ms between the keys of a combination)."""
import contextlib
import os
import pathlib
import sqlite3
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from program import ChordKeys, start_ready, visible_windows, wait_until, xclip_copy, xdotool  # noqa: E402
from webdriver import desktop_session  # noqa: E402

SHOWINGS = 20
COPIES = 20
TARGET = os.environ.get("CV_PASTE_TARGET", "")

# Resolves, in the popup's page, with the wall-clock time of the first frame drawn once the page
# is visible with rows, the window has the keyboard and the search field the focus.
SHOWN_READY = """
  const ready = () => document.visibilityState === 'visible' && document.hasFocus() &&
    document.querySelectorAll('.clip-list > li').length > 0 &&
    document.activeElement?.classList.contains('popup-search');
  await new Promise((resolve) => {
    const check = () => (ready() ? resolve() : requestAnimationFrame(check));
    if (document.visibilityState === 'visible') check();
    else document.addEventListener('visibilitychange', check, { once: true });
  });
  await new Promise((r) => requestAnimationFrame(() => r()));
  return performance.timeOrigin + performance.now();
"""


def main():
    if not TARGET or not os.access(TARGET, os.X_OK):
        sys.exit(f"the paste target {TARGET!r} is missing: the release build makes cv_e2e_paste_target")
    # The paste target ends before the program.
    with desktop_session(onboard=False) as (program, session), contextlib.ExitStack() as started:
        for _ in range(2):  # the quick-note view, then the clipboard popup's
            session.switch_to(session.new_window())
        target, lines = start_ready(TARGET)
        started.callback(lambda: (target.kill(), target.wait()))
        def entries():
            with sqlite3.connect(program.data_dir / "corvantis.db") as db:
                return db.execute("SELECT COUNT(*) FROM clip_entries").fetchone()[0]
        # Each copy waited for: copies quicker than the capture are one change to it.
        for i in range(COPIES):
            xclip_copy(f"entry {i}")
            wait_until(lambda: entries() == i + 1, f"copy {i + 1} is in the history")
        wait_until(lambda: len(visible_windows("Paste target")) == 1, "the paste target is shown")
        [window] = visible_windows("Paste target")
        xdotool("windowactivate", "--sync", window)
        newest = f"entry {COPIES - 1}"

        keys = ChordKeys()
        started.callback(keys.close)
        shown, pasted = [], []
        for showing in range(1, SHOWINGS + 1):
            session.wait_for("return document.visibilityState === 'hidden';", "the popup is hidden", 15)
            wait_until(lambda: xdotool("getactivewindow").stdout.strip() == window, "the paste target is in front")
            waiting = session.run_later(SHOWN_READY)
            time.sleep(0.1)  # the driver's script is waiting in the page before the key goes down
            pressed = keys.press("Super_L", "Alt_L", "v")
            shown.append(waiting.result(timeout=15) - pressed)

            before = len(lines.stamped())
            pressed = keys.press("Return")
            wait_until(lambda: any(line == f"received: {newest}" for _, line in lines.stamped()[before:]),
                       f"showing {showing}: the paste reaches the field")
            pasted.append(next(at for at, line in lines.stamped()[before:] if line == f"received: {newest}") - pressed)
            xdotool("key", "ctrl+a", "BackSpace")
            wait_until(lambda: lines.stamped()[-1][1] == "received: ", "the field is empty again")

        # The first showing after start-up is the program's own first: it took 130 ms (107-166) where later
        # ones took 22, and 39-65 ms (timed from the key as here) before the popup's page was painted ahead.
        first = shown[0]
        print(f"first hotkey after start-up to popup shown with rows: {first:.0f} ms; goal under 60 ms: "
              f"{'met' if first < 60 else 'NOT met'}")
        for what, times, goal in (("hotkey to popup shown with rows, search focused", shown, 100),
                                  ("Enter to the text in the target window", pasted, 150)):
            median = statistics.median(times)
            print(f"{what}: median {median:.0f} ms of {len(times)} (min {min(times):.0f}, max {max(times):.0f}); "
                  f"goal under {goal} ms: {'met' if median < goal else 'NOT met'}")


if __name__ == "__main__":
    main()
