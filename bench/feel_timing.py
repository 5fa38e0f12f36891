"""Speed as the user feels it, in the real release program under Xvfb, read in its pages through
WebKitWebDriver:
- a tab switch: from the click on a tab to the first frame drawn with that tab's view in front and its
  content in (rows, cards or sections), with 1,000 notes and 500 clipboard entries in the program;
- the Runtimes tab's first visit: from the click to the first frame drawn with its cards;
- a first start: from the launch (a wrapper notes the time, then becomes the program) to the first
  paint with content, which on a first start is the welcome (the page's own paint timing); the driver's
  session set-up is part of this start;
- a later showing of the main window: from its page becoming visible to the next frame drawn;
- capture: from the start of a copy by xclip to the entry committed in the database, as another
  connection to the file sees it (xclip's own start is counted, so this is an upper bound of the time
  from the owner's X event)."""
import os
import pathlib
import sqlite3
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from goals import report  # noqa: E402
from program import Program  # noqa: E402
from webdriver import Session  # noqa: E402

SWITCH_GOAL_MS = 50
RUNTIMES_GOAL_MS = 300
FIRST_START_GOAL_MS = 800
FRAME_GOAL_MS = 1000 / 60
CAPTURE_GOAL_MS = 20
ROUNDS = 6
STARTS = 3
SHOWINGS = 10
COPIES = 40
# What each tab's view holds once its content is in.
CONTENT = {"notes": ".notes .note", "clipboard": ".clip-history > li", "ports": ".port-table tbody tr",
           "versions": ".rt-card", "ai": ".ai", "system": ".sys-gauges", "settings": "section"}
ORDER = ["clipboard", "ports", "versions", "ai", "system", "settings", "notes"]

FRAME = "await new Promise((r) => requestAnimationFrame(() => r()));"
SWITCH = """
const tab = %r;
const t0 = performance.now();
document.querySelector(`.tab[data-tab="${tab}"]`).click();
let panel = null;
while (!(panel = document.querySelector(`#tabpanel-${tab}`)) || panel.hidden || panel.querySelector(%r) === null) {
  %s
}
%s
return performance.now() - t0;"""

MAKE_NOTES = """
const made = [];
for (let i = %d; i < %d; i++) {
  const lines = [`## Part ${i}`];
  for (let p = 0; p < 6; p++) lines.push(`Line ${p} of note ${i} with *some* words to read.`);
  made.push(window.__CV__.invoke('notes_create', { title: `Note ${i}`, body: lines.join('\\n\\n') }));
}
await Promise.all(made);
return null;"""

MAKE_CLIPS = """
for (let i = %d; i < %d; i++) {
  const text = `entry ${i} with some text to show in its row, https://example.com/${i}`;
  await window.__CV__.invoke('clipboard_write', { text });
  for (let n = 0; n < 2000; n++) {
    const rows = await window.__CV__.invoke('clip_list', { search: text, kind: null });
    if (rows.length > 0) break;
    await new Promise((r) => setTimeout(r, 2));
  }
}
return null;"""

SHOWN = """
while (document.visibilityState !== 'visible') await new Promise((r) => setTimeout(r, 1));
const t0 = performance.now();
""" + FRAME + """
return performance.now() - t0;"""

FIRST_PAINT = """
for (let i = 0; i < 2000 && performance.getEntriesByName('first-contentful-paint').length === 0; i++)
  await new Promise((r) => setTimeout(r, 5));
const welcome = document.querySelector('.welcome h1') !== null;
return [performance.timeOrigin + performance.getEntriesByName('first-contentful-paint')[0].startTime, welcome];"""


def switches_and_runtimes():
    program = Program()
    session = Session(program, ["--background"])
    times = {tab: [] for tab in ORDER}
    try:
        session.finish_onboarding()
        session.show_main()
        for start in range(0, 1000, 250):
            session.run(MAKE_NOTES % (start, start + 250))
        session.run(MAKE_CLIPS % (0, 500))
        # The first visit of Runtimes comes first, while nothing asked for the machine's runtimes yet.
        first_runtimes = session.run(SWITCH % ("versions", CONTENT["versions"], FRAME, FRAME))
        session.open_tab("notes")
        for i in range(ROUNDS + 1):
            for tab in ORDER:
                took = session.run(SWITCH % (tab, CONTENT[tab], FRAME, FRAME))
                if i > 0:  # the first round also loads each tab's code paths
                    times[tab].append(took)
        shown = []
        for _ in range(SHOWINGS):
            program.run("toggle", "main")
            session.wait_for("return document.visibilityState === 'hidden';", "the main window hid")
            waiting = session.run_later(SHOWN)
            program.run("show", "main")
            shown.append(waiting.result(timeout=30))
        copies = capture(program)
    finally:
        session.close()
        program.close()
    return times, first_runtimes, shown, copies


def capture(program):
    """Copies of texts the history has not seen by xclip, each timed to its row committed."""
    db = sqlite3.connect(f"file:{program.data_dir / 'corvantis.db'}?mode=ro", uri=True, timeout=10)
    took = []
    try:
        for i in range(COPIES + 1):
            text = f"copied by another program {i} {time.time()}"
            began = time.monotonic()
            subprocess.run(["xclip", "-selection", "clipboard"], input=text, text=True, timeout=10)
            deadline = began + 10
            while db.execute("SELECT count(*) FROM clip_entries WHERE content = ?", (text,)).fetchone()[0] == 0:
                if time.monotonic() > deadline:
                    raise AssertionError(f"copy {i} was never committed")
                time.sleep(0.0005)
            if i > 0:
                took.append((time.monotonic() - began) * 1000)
            time.sleep(0.05)
    finally:
        db.close()
    return took


def first_starts():
    """Each a first start in folders of its own, launched through a wrapper that notes the time."""
    times = []
    real = os.path.abspath(os.environ["CORVANTIS_BIN"])
    try:
        for _ in range(STARTS):
            program = Program()
            wrapper, stamp = program.root / "launch.sh", program.root / "launched"
            wrapper.write_text(f'#!/bin/sh\ndate +%s%N > "{stamp}"\nexec "{real}" "$@"\n')
            wrapper.chmod(0o755)
            os.environ["CORVANTIS_BIN"] = str(wrapper)
            session = None
            try:
                session = Session(program)
                painted_ms, welcome = session.run(FIRST_PAINT)
                if not welcome:
                    raise AssertionError("a first start painted something else than the welcome")
                times.append(painted_ms - int(stamp.read_text()) / 1e6)
            finally:
                if session is not None:
                    session.close()
                program.close()
    finally:
        os.environ["CORVANTIS_BIN"] = real
    return times


def main():
    starts = first_starts()
    times, first_runtimes, shown, copies = switches_and_runtimes()
    measures = [(f"tab switch to {tab}: click to the frame with its content", times[tab], SWITCH_GOAL_MS)
                for tab in ORDER]
    measures += [("Runtimes tab's first visit: click to the frame with its cards", [first_runtimes], RUNTIMES_GOAL_MS),
                 ("first start: launch to the welcome painted", starts, FIRST_START_GOAL_MS),
                 ("main window shown again: visible to the next frame", shown, round(FRAME_GOAL_MS, 1)),
                 ("capture: xclip started to the entry committed", copies, CAPTURE_GOAL_MS)]
    met = report(measures, "times")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
