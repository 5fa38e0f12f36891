"""What the journeys on Wayland desktops read of the release program in a session of the test's own: its pages
through the driver, its clipboard history from its database, and whether its popup is mapped on Xwayland. A
journey class mixes it in and sets `program`, `session` (the driver's) and `views` (each view's handle)."""
import os
import shutil
import sqlite3
import subprocess
import sys

from sessions import wait_until

WAIT_S = 60


def exit_unless_runnable(desktop_missing, programs, helpers):
    """Ends a journey that cannot run, failed, with what it lacks: the desktop's programs (`desktop_missing`, as
    the session names them), other `programs` on PATH, the release program, and the test build's `helpers`
    ((what it is, its path) pairs). A journey that cannot run never passes by skipping."""
    problems = [f"{name} is not installed (scripts/setup installs it)"
                for name in desktop_missing + [name for name in programs if shutil.which(name) is None]]
    if not os.access(os.environ.get("CORVANTIS_BIN", ""), os.X_OK):
        problems.append("the release program is missing: build it with `cmake --build --preset release --target "
                        "corvantis`")
    problems += [f"{what} {path!r} is missing: ctest's journey_helpers builds it"
                 for what, path in helpers if not os.access(path, os.X_OK)]
    if problems:
        sys.exit("journey cannot run:\n  " + "\n  ".join(problems))


class ProgramInSession:
    reading = None  # the view the driver reads now

    @classmethod
    def end_program_and_desktop(cls):
        """The driver's session, the program and the desktop's session ended, whichever of them had started."""
        for part in ("session", "program"):
            if hasattr(cls, part):
                getattr(cls, part).close()
        cls.desktop.close()

    @staticmethod
    def press_while_shown(press, shown, what):
        """`press`, then again while the dialog `shown` stays, as a person presses again what a busy desktop
        lost; up to four presses, 10 s apart, the last failing with `what`."""
        for attempt in range(1, 5):
            press()
            try:
                wait_until(lambda: not shown(), what, timeout=10)
                return
            except AssertionError:
                if attempt == 4:
                    raise

    def read(self, view, body):
        if type(self).reading != view:
            self.session.switch_to(self.views[view])
            type(self).reading = view
        return self.session.run(body)

    def invoke(self, command, args="{}"):
        return self.read("main", f"return await window.__CV__.invoke('{command}', {args});")

    def history(self):
        """The clipboard history's texts, newest first."""
        with sqlite3.connect(self.program.data_dir / "corvantis.db") as db:
            return [row[0] for row in db.execute(
                "SELECT content FROM clip_entries ORDER BY last_copied_at DESC, id DESC").fetchall()]

    def popup_shown(self):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Clipboard$"], env=self.program.env,
                              capture_output=True, text=True, timeout=WAIT_S).stdout.split() != []
