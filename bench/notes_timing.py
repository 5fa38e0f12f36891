"""The notes tab of the real program with 10,000 notes, in WebKitGTK under Xvfb: the time from
choosing the tab to the first frame drawn with its rows, and from a change of the search text to
the first frame drawn with the search's rows (each search answers 500 notes), and from a click on a
1 MiB note to its editor ready with the focus in the body; then the tab chosen again once a 5 MiB note is
stored beside the others, whose cost must not grow with the size of the bodies. The notes are made through
the program's own command, with the tab not mounted."""
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from goals import report  # noqa: E402
from program import Program  # noqa: E402
from webdriver import Session  # noqa: E402

NOTES = 10_000
BATCH = 500
ROUNDS = 10
OPEN_GOAL_MS = 150
KEY_GOAL_MS = 100
BIG_NOTE_GOAL_MS = 1000
WORDS = ("alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel")

# Notes of about 1.5 KiB: a heading, paragraphs and a list that name the words in turn, every word
# in every note, so a search for one word matches all of them and ranks them all (their scores come
# in a few long runs of equal ones).
MAKE = """
const words = %s;
const made = [];
for (let i = %d; i < %d; i++) {
  const pick = (k) => words[(i * 7 + k * 3) %% words.length];
  const lines = [`## Part ${i}`];
  for (let p = 0; p < 12; p++)
    lines.push(`Line ${p} of note ${i} about ${pick(p)} and ${pick(p + 1)}, with *some* words to read.`);
  lines.push(`- item ${pick(2)}`, `- item ${pick(3)}`);
  made.push(window.__CV__.invoke('notes_create', { title: i %% 3 ? `Note ${i}` : '', body: lines.join('\\n\\n') }));
}
await Promise.all(made);
return null;"""

FRAME = "await new Promise((r) => requestAnimationFrame(() => r()));"

OPEN = f"""
const t0 = performance.now();
document.querySelector('.tab[data-tab="notes"]').click();
while (document.querySelector('.notes .note') === null) {{ {FRAME} }}
{FRAME}
return performance.now() - t0;"""

# The search text set as typing sets it, then the rows' change drawn.
SEARCH = """
const input = document.querySelector('.notes .search');
const list = document.querySelector('.notes .note-list');
const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
let changed = false;
const watch = new MutationObserver(() => { changed = true; });
watch.observe(list, { childList: true, subtree: true, characterData: true });
const t0 = performance.now();
setter.call(input, %r);
input.dispatchEvent(new Event('input', { bubbles: true }));
while (!changed) { %s }
%s
watch.disconnect();
return performance.now() - t0;"""


def search_rounds(session, script, field, queries, rows, count, every_row_holds=True):
    """The times of ROUNDS searches typed into `field`, alternating between the two queries (the
    first one that differs from what the field holds), after one that also warms the code paths;
    each round starts once all `count` rows (matched by the selector `rows`) of its answer are
    there and, with `every_row_holds`, hold its query in their text: the rows below those in sight
    follow in later tasks. (A note's preview may not show the word that found it.)"""
    times = []
    first = 1 if session.run(f"return document.querySelector({field!r}).value;") == queries[0] else 0
    for i in range(ROUNDS + 1):
        query = queries[(first + i) % 2]
        took = session.run(script % (query, FRAME, FRAME))
        holds = f"rows.every((row) => row.textContent.includes({query!r}))" if every_row_holds else "true"
        session.wait_for(f"const rows = [...document.querySelectorAll({rows!r})];"
                         f"return rows.length === {count} && {holds};", f"the {count} rows of {query!r} are drawn")
        if not every_row_holds:
            time.sleep(0.5)
        if i > 0:
            times.append(took)
    return times


def tab_openings(session):
    """The times of ROUNDS choosings of the tab, each from the clipboard tab; one more goes first,
    which also loads the tab's code paths."""
    times = []
    for i in range(ROUNDS + 1):
        session.open_tab("clipboard")
        session.wait_for("return document.querySelector('.notes') === null;", "the notes tab went")
        took = session.run(OPEN)
        if i > 0:
            times.append(took)
    return times


def main():
    program = Program()
    session = Session(program, ["--background"])
    try:
        session.finish_onboarding()
        session.show_main()
        session.open_tab("clipboard")
        for start in range(0, NOTES, BATCH):
            session.run(MAKE % (list(WORDS), start, start + BATCH))
        opens = tab_openings(session)
        keys = search_rounds(session, SEARCH, ".notes .search", WORDS[:2], ".notes .note-preview", 500)
        big = [f"Line {i} of a long note, with words enough to wrap at the width of the dialog." for i in range(13000)]
        session.run(f"await window.__CV__.invoke('notes_create', {{ title: 'Big', body: {chr(10).join(big)!r} }});"
                    "return null;")
        session.run(SEARCH % ("Big", FRAME, FRAME))
        session.wait_for("return document.querySelector('.notes .note-heading')?.textContent === 'Big';",
                         "the big note's row shows")
        opened = []
        for i in range(ROUNDS // 2 + 1):
            took = session.run(f"""
                const t0 = performance.now();
                document.querySelector('.notes .note-open').click();
                while (!document.activeElement?.matches('.note-dialog .note-rich, .note-dialog .note-plain')) {{ {FRAME} }}
                {FRAME}
                return performance.now() - t0;""")
            session.run("document.querySelector('.note-dialog .btn:not(.primary):not(.danger)').click(); return null;")
            session.wait_for("return document.querySelector('.note-dialog') === null;", "the editor closed")
            if i > 0:  # the first one also fetches the editor's script
                opened.append(took)
        # A 5 MiB note edited last, so it is the list's first row.
        huge = [f"Line {i} of a huge note, with words enough to wrap at the width of the dialog." for i in range(65000)]
        session.run(f"await window.__CV__.invoke('notes_create', {{ title: 'Huge', body: {chr(10).join(huge)!r} }});"
                    "return null;")
        session.run(SEARCH % ("", FRAME, FRAME))
        with_huge = tab_openings(session)
    finally:
        session.close()
        program.close()
    met = report((("notes tab chosen to rows drawn, 10,000 notes", opens, OPEN_GOAL_MS),
                  ("search text changed to its 500 rows drawn", keys, KEY_GOAL_MS),
                  ("a 1 MiB note clicked to its editor ready", opened, BIG_NOTE_GOAL_MS),
                  ("notes tab chosen to rows drawn, 10,000 notes and one of 5 MiB", with_huge, OPEN_GOAL_MS)),
                 "rounds")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
