"""The note editor in the real program (WebKitGTK under Xvfb with openbox): a 30 KiB note, the most the
editor opens as rich text, and a 1 MiB note, which opens as plain text, each clicked in the notes tab
until its editor is ready with the focus in the body; then keys typed at the end of each body as real
X input, each timed from its press reaching the page to the first frame drawn after the page took it."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from goals import report  # noqa: E402
from notes_timing import FRAME  # noqa: E402
from program import focus_window, xdotool  # noqa: E402
from webdriver import desktop_session  # noqa: E402

ROUNDS = 10
KEYS = 20
OPEN_GOAL_MS = {30: 200, 1024: 1000}
KEY_GOAL_MS = 16

OPEN = f"""
const t0 = performance.now();
document.querySelector('.notes .note-open').click();
while (!document.activeElement?.matches('.note-dialog .note-rich, .note-dialog .note-plain')) {{ {FRAME} }}
{FRAME}
return performance.now() - t0;"""

# Each key from its keydown to the first frame after the body's text changed.
WATCH_KEYS = """
window.__keyTimes = [];
const body = document.querySelector('.note-dialog .note-rich, .note-dialog .note-plain');
let pressed = null;
document.addEventListener('keydown', () => { pressed = performance.now(); }, true);
new MutationObserver(() => {
  if (pressed === null) return;
  const at = pressed;
  pressed = null;
  requestAnimationFrame(() => window.__keyTimes.push(performance.now() - at));
}).observe(body, { childList: true, subtree: true, characterData: true });
return null;"""


def body_of(kb):
    """Paragraphs of prose that wrap in the dialog, with some emphasis and a list now and then."""
    parts, size = [], 0
    while size < kb * 1024:
        n = len(parts)
        part = (f"- item **{n}** of the list" if n % 5 == 4 else
                f"Paragraph {n} holds a line of *words* that wraps at the width of the dialog, or nearly so.")
        parts.append(part)
        size += len(part) + 2
    return "\n\n".join(parts)


def main():
    measures = []
    with desktop_session() as (_, session):
        session.show_main()
        focus_window("Corvantis")
        for kb in (30, 1024):
            session.run(f"await window.__CV__.invoke('notes_create', {{ title: 'Long', body: {body_of(kb)!r} }});"
                        "return null;")
            session.wait_for(f"return document.querySelector('.notes .note-open') !== null && "
                             f"document.querySelectorAll('.notes .note').length === {1 if kb == 30 else 2};",
                             f"the {kb} KiB note's row shows first")
            opened = []
            for i in range(ROUNDS + 1):
                took = session.run(OPEN)
                if i < ROUNDS:
                    session.run("document.querySelector('.note-dialog .btn:not(.primary):not(.danger)').click();"
                                "return null;")
                    session.wait_for("return document.querySelector('.note-dialog') === null;", "the editor closed")
                if i > 0:  # the first one also fetches the editor's script
                    opened.append(took)
            session.run(WATCH_KEYS)
            for _ in range(KEYS):
                count = session.run("return window.__keyTimes.length;")
                xdotool("key", "x")
                session.wait_for(f"return window.__keyTimes.length > {count};", "the key was drawn")
            typed = session.run("return window.__keyTimes;")
            session.run("document.querySelector('.note-dialog .btn:not(.primary):not(.danger)').click(); return null;")
            # The typing made the dialog changed: its prompt (no Delete in it) has Discard second.
            session.wait_for("return document.querySelector('.note-dialog .dialog-foot .btn.danger') === null;",
                             "the unsaved-changes prompt shows")
            session.run("document.querySelectorAll('.note-dialog .dialog-foot .btn')[1].click(); return null;")
            session.wait_for("return document.querySelector('.note-dialog') === null;", "the editor closed")
            kind = "rich" if kb == 30 else "plain"
            measures.append((f"a {kb} KiB note ({kind}) clicked to its editor ready", opened, OPEN_GOAL_MS[kb]))
            measures.append((f"a key typed at the end of a {kb} KiB note ({kind}) to its frame", typed, KEY_GOAL_MS))
    return 0 if report(measures, "rounds") else 1


if __name__ == "__main__":
    sys.exit(main())
