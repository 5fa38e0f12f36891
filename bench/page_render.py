"""The web UI in WebKitGTK under Xvfb with the real program: time from the start of a
navigation to the root view on screen, as the page's own performance mark gives it."""
import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from program import Program  # noqa: E402
from webdriver import Session  # noqa: E402

ROUNDS = 20
GOAL_MS = 600
MARK = ("for (let i = 0; i < 2000 && performance.getEntriesByName('cv:root-rendered').length === 0; i++)"
        "  await new Promise((r) => setTimeout(r, 5));"
        "return performance.getEntriesByName('cv:root-rendered')[0].startTime;")


def main():
    program = Program()
    session = Session(program)
    try:
        times = []
        for i in range(ROUNDS + 1):
            session.navigate(f"app://localhost/?round={i}")
            entry = session.run(MARK)
            if i > 0:  # the first one also starts the web process's caches
                times.append(entry)
    finally:
        session.close()
        program.close()
    median = statistics.median(times)
    print(f"WebKitGTK, navigation to root view rendered: median {median:.1f} ms, max {max(times):.1f} ms "
          f"over {ROUNDS} navigations (goal under {GOAL_MS} ms)")
    return 0 if median < GOAL_MS else 1


if __name__ == "__main__":
    sys.exit(main())
