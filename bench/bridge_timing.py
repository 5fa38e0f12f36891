"""The page bridge of the real program with big payloads, in WebKitGTK under Xvfb: a 20 MB argument from
the page to the program (a command the program does not know, so that only the bridge is timed), a 5 MB
answer from the program to the page (the notes list holding one note of 5 MB), and a small command sent
right behind a 30 MiB note, timed from its own send to its answer."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from goals import report  # noqa: E402
from program import Program  # noqa: E402
from webdriver import Session  # noqa: E402

ROUNDS = 10
# Text as notes hold it: lines of words, with a character outside Latin-1 now and then.
TEXT = """
const line = 'Line of a long note \\u2014 words enough to wrap at the width of the dialog, and more.\\n';
const text = (bytes) => line.repeat(Math.ceil(bytes / line.length)).slice(0, bytes);"""

ARGUMENT = TEXT + """
const big = text(20e6);
const t0 = performance.now();
await window.__CV__.invoke('bridge_bench_nothing', { text: big }).catch(() => null);
return performance.now() - t0;"""

ANSWER = """
const t0 = performance.now();
const notes = await window.__CV__.invoke('notes_list');
const took = performance.now() - t0;
if (notes[0].body.length < 5e6) throw new Error('the big note did not come back');
return took;"""

BEHIND = TEXT + """
const big = text(30 * 1024 * 1024);
const saved = window.__CV__.invoke('notes_create', { title: 'Behind', body: big });
await new Promise((r) => setTimeout(r, 0));
const t0 = performance.now();
await window.__CV__.isVisible();
const took = performance.now() - t0;
await saved;
return took;"""


def main():
    program = Program()
    session = Session(program, ["--background"])
    argument, answer, behind = [], [], []
    try:
        session.finish_onboarding()
        session.run(TEXT + "await window.__CV__.invoke('notes_create', { title: 'Big', body: text(5e6) });"
                    "return null;")
        for i in range(ROUNDS + 1):
            a = session.run(ARGUMENT)
            b = session.run(ANSWER)
            if i > 0:  # the first ones also warm the code paths
                argument.append(a)
                answer.append(b)
        for i in range(ROUNDS // 2 + 1):
            c = session.run(BEHIND)
            if i > 0:
                behind.append(c)
    finally:
        session.close()
        program.close()
    met = report((("a 20 MB argument, page to program", argument, 200),
                  ("a 5 MB answer, program to page", answer, 50),
                  ("a small command sent behind a 30 MiB note", behind, 50)), "rounds")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
