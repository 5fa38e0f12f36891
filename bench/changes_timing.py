"""What one change costs the pages of the real program, in WebKitGTK under Xvfb with openbox:
a copy made by another program (xclip) until the open clipboard popup has drawn it as its first
row, at 1,000 entries of which 100 are pictures, timed from the copy's stored time stamp to the
frame drawn; a note saved (its command called from the page, as the editor calls it) until the
notes tab has redrawn it at the top of its 500 notes; and, at 20,000 entries, the clipboard tab
chosen until the first frame with its rows. The history is filled through the store's own add
(cv_seed_clipboard), the notes through the program's command."""
import os
import pathlib
import sqlite3
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from goals import report  # noqa: E402
from program import wait_until, xclip_copy, xdotool  # noqa: E402
from webdriver import desktop_session  # noqa: E402

ROUNDS = 10
COPY_GOAL_MS = 30
SAVE_GOAL_MS = 30
TAB_GOAL_MS = 100
SEED = os.environ.get("CV_SEED_CLIPBOARD", "build/release/bench/cv_seed_clipboard")

FRAME = "await new Promise((r) => requestAnimationFrame(() => r()));"

# Resolves with the wall-clock time of the frame drawn once the popup's first row shows the mark.
COPY_DRAWN = """
const mark = %r;
const first = () => document.querySelector('.clip-list > li')?.textContent?.includes(mark);
while (!first()) { %s }
%s
return performance.timeOrigin + performance.now();"""

MAKE_NOTES = """
const made = [];
for (let i = 0; i < %d; i++)
  made.push(window.__CV__.invoke('notes_create', { title: `Note ${i}`, body: `Body of note ${i}, a line or two.` }));
return (await Promise.all(made)).map((note) => note.id);"""

SAVE = """
const title = %r;
const shows = () => document.querySelector('.notes .note-heading')?.textContent === title;
const t0 = performance.now();
const saving = window.__CV__.invoke('notes_update', { id: %r, title });
while (!shows()) { %s }
%s
await saving;
return performance.now() - t0;"""

OPEN_TAB = f"""
const t0 = performance.now();
document.querySelector('.tab[data-tab="clipboard"]').click();
while (document.querySelector('.clip-history > li') === null) {{ {FRAME} }}
{FRAME}
return performance.now() - t0;"""


def seed(program, texts, pictures):
    subprocess.run([SEED, str(program.data_dir), str(texts), str(pictures)], check=True)


def main():
    copies, saves, opens = [], [], []
    with desktop_session() as (program, session):
        main_view = session.handle()
        seed(program, 900, 100)

        def newest():
            with sqlite3.connect(program.data_dir / "corvantis.db") as db:
                return db.execute("SELECT content, last_copied_at FROM clip_entries "
                                  "ORDER BY last_copied_at DESC LIMIT 1").fetchone()

        session.run("await window.__CV__.invoke('app_show', { target: 'clipboard' }); return null;")
        session.switch_to(session.new_window())  # the quick-note view
        session.switch_to(session.new_window())  # the clipboard popup's
        # The popup listed the history when it started, before the seeding: the first copy lists it again.
        session.wait_for("return document.visibilityState === 'visible';", "the popup shows")
        for i in range(ROUNDS + 1):
            mark = f"copied change {i} {time.time()}"
            drawn = session.run_later(COPY_DRAWN % (mark, FRAME, FRAME))
            xclip_copy(mark)
            at = drawn.result(timeout=30)
            wait_until(lambda: newest()[0] == mark, f"copy {i} is stored")
            if i == 0:
                session.wait_for("return document.querySelectorAll('.clip-list > li').length === 50;",
                                 "the popup shows 50 rows")
            else:  # the first one also warms the popup's code paths
                copies.append(at - newest()[1])
        xdotool("key", "Escape")

        session.switch_to(main_view)
        session.show_main()
        ids = session.run(MAKE_NOTES % 500)
        session.open_tab("notes")
        session.wait_for("return document.querySelectorAll('.notes .note').length > 0;", "the notes show")
        for i in range(ROUNDS + 1):
            took = session.run(SAVE % (f"Saved {i}", ids[i], FRAME, FRAME))
            if i > 0:
                saves.append(took)

        seed(program, 19_000, 0)
        for i in range(ROUNDS + 1):
            session.open_tab("notes")
            session.wait_for("return document.querySelector('.clip-history') === null;", "the clipboard tab went")
            took = session.run(OPEN_TAB)
            if i > 0:
                opens.append(took)
    met = report((("a copy to its row drawn in the open popup, 1,000 entries with 100 pictures", copies, COPY_GOAL_MS),
                  ("a note saved to the notes list redrawn, 500 notes", saves, SAVE_GOAL_MS),
                  ("clipboard tab chosen to rows drawn, 20,000 entries", opens, TAB_GOAL_MS)), "rounds")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
