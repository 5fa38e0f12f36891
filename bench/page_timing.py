"""The web UI in WebKitGTK under Xvfb with the real program, over repeated navigations of the
main window to the program's own page: time from the start of a navigation to the page's load
event (its navigation timing) and to the root view on screen (the page's own performance mark)."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from goals import report  # noqa: E402
from program import Program  # noqa: E402
from webdriver import Session  # noqa: E402

ROUNDS = 20
LOAD = ("const n = performance.getEntriesByType('navigation')[0];"
        "return n.loadEventStart - n.startTime;")
ROOT_RENDERED = ("for (let i = 0; i < 2000 && performance.getEntriesByName('cv:root-rendered').length === 0; i++)"
                 "  await new Promise((r) => setTimeout(r, 5));"
                 "return performance.getEntriesByName('cv:root-rendered')[0].startTime;")
# What is measured, the script that reads it from the page, and its goal in ms.
MEASURES = [("page navigation to load event", LOAD, 500),
            ("WebKitGTK, navigation to root view rendered", ROOT_RENDERED, 600)]


def main():
    program = Program()
    session = Session(program)
    times = {name: [] for name, _, _ in MEASURES}
    try:
        for i in range(ROUNDS + 1):
            session.navigate(f"app://localhost/?round={i}")
            for name, script, _ in MEASURES:
                value = session.run(script)
                if i > 0:  # the first one also starts the web process's caches
                    times[name].append(value)
    finally:
        session.close()
        program.close()
    met = report([(name, times[name], goal) for name, _, goal in MEASURES], "navigations")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
