"""Runs one command inside a headless KDE Plasma session of its own (tests/wayland/sessions.py) and
answers its exit code. usage: run_in_kde.py COMMAND..."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sessions import KdeSession, missing_kde_programs  # noqa: E402

if missing_kde_programs():
    sys.exit("cannot start a KDE session: missing " + ", ".join(missing_kde_programs())
             + " (scripts/setup installs them)")
session = KdeSession().start()
try:
    # The compositor, for a test that shows what its end does.
    child = session.popen(sys.argv[1:], env={**session.env, "CV_KWIN_PID": str(session.compositor.pid)})
    code = child.wait(timeout=600)
    if code != 0:
        print("--- kwin_wayland's log", session.kwin_log()[-4000:], sep="\n", file=sys.stderr)
finally:
    session.close()
sys.exit(code)
