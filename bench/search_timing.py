"""Search as the user types it, in the real program (WebKitGTK under Xvfb with openbox): the clipboard
popup's search text changed until the first frame drawn with its new rows, at 1,000, 10,000 and
100,000 entries, each search matching every entry or an eighth of them; and the notes tab's search
for a word that every note holds until its 500 rows' first frame, at 1,000, 10,000 and 50,000 notes. The
history is filled through the store's own add (cv_seed_clipboard), the notes through the program's
command. The figures the program gave before, where it had them, are printed beside each."""
import os
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from goals import report  # noqa: E402
from notes_timing import BATCH, MAKE, SEARCH, WORDS, search_rounds  # noqa: E402
from webdriver import desktop_session  # noqa: E402

GOAL_MS = 100
SEED = os.environ.get("CV_SEED_CLIPBOARD", "build/release/bench/cv_seed_clipboard")
# What the program took before its statements stopped at the page (keystroke to rows; no figure of
# the other program was taken for search).
BEFORE = {1_000: "133-192", 10_000: "138-219", 100_000: "247-404"}
NOTES_BEFORE = {1_000: "86-206", 10_000: "141-231", 50_000: "251-452"}

# The popup's search text set as typing sets it, then the first frame with the rows' change: the
# notes tab's timing, on the popup's field and what holds its list (an empty history shows a text in
# its place).
POPUP_SEARCH = SEARCH.replace("'.notes .search'", "'.popup-search'").replace(
    "document.querySelector('.notes .note-list')", "document.querySelector('.clip-list').parentElement")
assert "'.popup-search'" in POPUP_SEARCH and "parentElement" in POPUP_SEARCH


def main():
    measures = []
    with desktop_session() as (program, session):
        main_view = session.handle()
        session.run("await window.__CV__.invoke('app_show', { target: 'clipboard' }); return null;")
        session.switch_to(session.new_window())  # the quick-note view
        popup = session.new_window()
        session.switch_to(popup)
        session.wait_for("return document.visibilityState === 'visible';", "the popup shows")
        for size in (1_000, 10_000, 100_000):
            # The seeder's entries are numbered from 0 each time: those already there are copied again.
            subprocess.run([SEED, str(program.data_dir), str(size), "0"], check=True)
            measures.append((f"popup search to its rows drawn, {size:,} entries (before: {BEFORE[size]} ms)",
                             # Every entry, and the eighth that hold one letter.
                             search_rounds(session, POPUP_SEARCH, ".popup-search", ("aaaaaaa", "seeded"), ".clip-list > li",
                                           50),
                             GOAL_MS))

        session.switch_to(main_view)
        session.show_main()
        session.open_tab("clipboard")
        made = 0
        for size in (1_000, 10_000, 50_000):
            for start in range(made, size, BATCH):
                session.run(MAKE % (list(WORDS), start, start + BATCH))
            made = size
            session.open_tab("notes")
            session.wait_for("return document.querySelectorAll('.notes .note').length > 0;", "the notes show")
            measures.append((f"notes search to its 500 rows drawn, {size:,} notes (before: {NOTES_BEFORE[size]} ms)",
                             search_rounds(session, SEARCH, ".notes .search", WORDS[:2], ".notes .note-preview", 500,
                                           every_row_holds=False), GOAL_MS))
            session.open_tab("clipboard")
            session.wait_for("return document.querySelector('.notes') === null;", "the notes tab went")
    return 0 if report(measures, "rounds") else 1


if __name__ == "__main__":
    sys.exit(main())
