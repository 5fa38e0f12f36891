"""The page in WebKitGTK under Xvfb: time from the start of a navigation to the page's load
event, as the page's own navigation timing gives it, over repeated navigations of the main
window to the program's own page."""
import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from program import Program  # noqa: E402
from webdriver import Session  # noqa: E402

ROUNDS = 20
GOAL_MS = 500


def main():
    program = Program()
    session = Session(program)
    try:
        times = []
        for i in range(ROUNDS + 1):
            session.navigate(f"app://localhost/?round={i}")
            entry = session.run("const n = performance.getEntriesByType('navigation')[0];"
                                "return n.loadEventStart - n.startTime;")
            if i > 0:  # the first one also starts the web process's caches
                times.append(entry)
    finally:
        session.close()
        program.close()
    median = statistics.median(times)
    print(f"page navigation to load event: median {median:.1f} ms, max {max(times):.1f} ms "
          f"over {ROUNDS} navigations (goal under {GOAL_MS} ms)")
    return 0 if median < GOAL_MS else 1


if __name__ == "__main__":
    sys.exit(main())
