"""What the journeys share: the release program, started by WebKitWebDriver in private folders on a
private X server with openbox, and used as a person uses it: every click, key and pointer move is real
X input from xdotool. The driver only reads the pages (what a row says, where a button is drawn, where
the focus is); it never clicks or types, so what the journeys show is what the shipped engine does with
a person's input. The one thing it adds is the page harness's click guard, which turns away a click that
an answer moved off its button before it arrived, so that the click is sent again."""
import os
import pathlib
import shutil
import sqlite3
import subprocess
import sys
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))

TOOLS = ("xdotool", "xclip", "xprop", "xterm", "openbox", "WebKitWebDriver")


def missing_parts():
    """What a journey needs and this machine lacks, as sentences; none when all is there."""
    problems = []
    binary = os.environ.get("CORVANTIS_BIN", "")
    if not binary or not os.access(binary, os.X_OK):
        problems.append(f"the release program {binary!r} is missing: build it with `cmake --preset release && "
                        "cmake --build --preset release --target corvantis` (or set CV_JOURNEY_PROGRAM)")
    target = os.environ.get("CV_PASTE_TARGET", "")
    if not target or not os.access(target, os.X_OK):
        problems.append(f"the paste target {target!r} is missing: ctest's journey_helpers builds it")
    problems += [f"{tool} is not installed (scripts/setup installs it)" for tool in TOOLS if shutil.which(tool) is None]
    return problems


# A journey that cannot run fails with what is missing; it never passes by skipping.
if missing_parts():
    sys.exit("journey cannot run:\n  " + "\n  ".join(missing_parts()))

from program import WithWindowManager, start_ready, visible_windows, wait_until, xdotool  # noqa: E402
from webdriver import open_session, start_with_session  # noqa: E402

PASTE_TARGET = os.environ["CV_PASTE_TARGET"]


def _click_guard():
    """The page harness's click guard (its file says why), as an expression of its tools."""
    text = (pathlib.Path(__file__).resolve().parents[2] / "ui" / "tests" / "ui" / "click_guard.js").read_text()
    return "(" + text[text.index("function clickGuard"):] + ")()"


CLICK_GUARD = _click_guard()
# The program hands its views to the driver in the order it made its windows.
VIEWS = ("main", "note-popup", "clip-popup")
# What a view holds: how far its document has loaded, and the window its page is for.
PAGE_HELD = "return [document.readyState, document.getElementById('root')?.dataset.window ?? null];"
TITLES = {"main": "Corvantis", "note-popup": "Quick note", "clip-popup": "Clipboard"}
# Each wait of a journey gives up after this long and says what it waited for: long enough for
# a machine busy with other work, since a wait that holds returns at once.
WAIT_S = 60


def end(child, lines=None):
    child.kill()
    child.wait()
    if lines is not None:
        lines.reader.join(timeout=WAIT_S)
        child.stdout.close()


def press(*keys):
    """Key presses as a keyboard makes them, to whichever window has the focus."""
    done = xdotool("key", "--delay", "40", *keys)
    if done.returncode != 0:
        raise AssertionError(f"xdotool key {' '.join(keys)}: {done.stderr}")


def type_text(text):
    """Each character typed as a key press, to whichever window has the focus."""
    done = xdotool("type", "--delay", "40", text)
    if done.returncode != 0:
        raise AssertionError(f"xdotool type {text!r}: {done.stderr}")


def pointer():
    """Where the X pointer is, as (x, y) on the screen."""
    where = dict(part.split(":") for part in xdotool("getmouselocation").stdout.split())
    return int(where["x"]), int(where["y"])


def move_pointer(x, y):
    xdotool("mousemove", str(x), str(y))
    wait_until(lambda: pointer() == (x, y), f"the pointer rests at {x},{y}", WAIT_S)


def screen_centre():
    width, height = (int(n) for n in xdotool("getdisplaygeometry").stdout.split())
    return width // 2, height // 2


def window_origin(window):
    """Where the window's top left corner is on the screen, as (x, y)."""
    shell = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", window).stdout.split())
    return int(shell["X"]), int(shell["Y"])


def active_window():
    return xdotool("getactivewindow").stdout.strip()


def wait_for_window(title, focused=True):
    """The one mapped window of this title, once it is shown (and has the focus, unless told not to)."""
    shown = []

    def one_shown():
        shown[:] = visible_windows(title)
        return len(shown) == 1
    # The id comes from the search that found it: one made again may miss a window being reparented.
    try:
        wait_until(one_shown, f"the {title!r} window is shown", WAIT_S)
    except AssertionError as missing:
        # Where the keys went tells a press the program never got from one it got and did nothing with.
        focus = xdotool("getwindowfocus", "getwindowname")
        raise AssertionError(f"{missing}; the X focus is on {focus.stdout.strip() or focus.stderr.strip()!r}") \
            from None
    [window] = shown
    if focused:
        wait_until(lambda: active_window() == window, f"the {title!r} window has the focus", WAIT_S)
    return window


def wait_hidden(title):
    wait_until(lambda: visible_windows(title) == [], f"the {title!r} window is hidden", WAIT_S)


class Fault(AssertionError):
    """What the person on the journey would see go wrong: a check of its outcome failed."""


class Driving:
    """What a journey does with one running program, its `program` and the `session` that started it: the
    program's start awaited, its views read and waited on, its windows found and clicked."""

    def window(self, view, focused=True):
        """The view's window, once it is shown (and has the focus, unless told not to)."""
        return wait_for_window(TITLES[view], focused)

    def start_again(self):
        """The program started once more as at log-in, in the same folders, after it ended."""
        self.session.close()
        self.session = open_session(self.program, ["--background"], self.program_ready)

    def program_ready(self, session):
        """Waits until the program's next start, driven by `session`, is done and its three views hold their
        pages; the journey reads them through that session from then on."""
        self.session = session
        self.starts = getattr(self, "starts", 0) + 1
        session.program.wait_for_log("INFO corvantis_lib::clipboard: clipboard watcher started backend=x11",
                                     timeout=WAIT_S, count=self.starts)
        # The session starts on the first view; each new window it asks for is the next one.
        self.views = {VIEWS[0]: session.handle()}
        for label in VIEWS[1:]:
            self.views[label] = session.new_window()
        self.reading = None
        for label in VIEWS:
            self.reading_in(label)
            session.wait_for_load(PAGE_HELD, lambda held: held == ["complete", label],
                                  f"the {label} view has loaded its page", WAIT_S)

    def reading_in(self, view):
        if self.reading != view:
            self.session.switch_to(self.views[view])
            self.reading = view

    def read(self, view, body):
        """What an async function body answers in one of the program's views."""
        self.reading_in(view)
        return self.session.run(body)

    def wait_in(self, view, script, what, state=None):
        """Returns once the script answers true in the view; a wait that gives up says what the `state`
        script answered then."""
        self.reading_in(view)
        self.session.wait_for(script, what, WAIT_S, state)

    def click(self, view, selector):
        """A real click at the middle of the element the selector finds in the view's window, once the
        element is drawn there: the same place at two reads in a row, and nothing over it (a page still
        laying out moves its buttons). An answer can still move it before the click arrives, so until then
        the page turns away a press that lands elsewhere, and the click is sent again."""
        where = f"""
            const e = document.querySelector({selector!r});
            if (e === null) return null;
            const r = e.getBoundingClientRect();
            const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
            const hit = e.contains(document.elementFromPoint(x, y));
            if (hit) {CLICK_GUARD}.arm(e);
            return [x, y, hit];"""
        deadline = time.monotonic() + WAIT_S
        while True:
            seen = [None]

            def settled():
                seen.append(self.read(view, where))
                return seen[-1] is not None and seen[-1][2] and seen[-2] == seen[-1]
            try:
                wait_until(settled, f"{selector!r} is drawn in one place in the {view} view",
                           max(deadline - time.monotonic(), 1))
            except AssertionError as failed:
                raise AssertionError(f"{failed}; last seen at {seen[-1]}") from None
            window = self.window(view, focused=False)
            done = xdotool("mousemove", "--window", window, str(seen[-1][0]), str(seen[-1][1]), "click", "1")
            if done.returncode != 0:
                raise AssertionError(f"the click on {selector!r}: {done.stderr}")
            missed = self.read(view, f"return await {CLICK_GUARD}.landed();")
            if missed is None:
                return
            if time.monotonic() > deadline:
                raise AssertionError(f"the click on {selector!r} kept landing on {missed}")

    def history(self):
        """The clipboard history as (id, content), newest first."""
        with sqlite3.connect(self.program.data_dir / "corvantis.db") as db:
            return db.execute("SELECT id, content FROM clip_entries ORDER BY last_copied_at DESC, id DESC").fetchall()

    def notes(self):
        """The notes not deleted, as (id, title, body), oldest first."""
        with sqlite3.connect(self.program.data_dir / "corvantis.db") as db:
            return db.execute("SELECT id, title, body FROM notes WHERE deleted_at IS NULL ORDER BY seq").fetchall()


class JourneyCase(WithWindowManager, unittest.TestCase):
    """What every journey has: openbox managing the screen, the checks of its outcome, and the helpers it
    starts ended with it."""

    def check(self, got, wanted, message):
        """A check of what the journey's user gets; only its failure counts as a journey's expected one."""
        try:
            self.assertEqual(got, wanted, message)
        except AssertionError as failed:
            raise Fault(str(failed)) from None

    def start_helper(self, *command):
        """A program of the journey's own that says "ready"; it ends with the journey. Answers its output's
        lines."""
        return self.start_helper_process(*command)[1]

    def start_helper_process(self, *command):
        """The same, answering the process as well as its output's lines."""
        child, lines = start_ready(*command)
        self.addCleanup(end, child, lines)
        return child, lines

    def start_other_program(self, *command):
        """Another program the journey uses, which says nothing; it ends with the journey."""
        child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(end, child)
        return child


class Journey(Driving, JourneyCase):
    """One journey: the release program started as at log-in (in the background, no window shown), its
    three views readable, and the helpers the journey starts ended with it."""

    def prepare_program(self, program):
        """Readies the program's folders and environment before its start."""

    def setUp(self):
        super().setUp()
        self.program, self.session = start_with_session(self.prepare_program, ["--background"], self.program_ready)
        # Cleanups run last added first: the helpers go, then the session in force (and the program), then
        # the folders.
        self.addCleanup(self.program.close)
        self.addCleanup(lambda: self.session.close())

    def open_notes_past_the_welcome(self):
        """The welcome finished, then the main window shown with the notes hotkey, its search focused."""
        self.reading_in("main")
        self.session.finish_onboarding()
        press("super+alt+n")
        wait_for_window("Corvantis")
        self.wait_in("main", "return document.activeElement?.matches('.notes .search') === true;",
                     "the notes search has the focus")


class _Result(unittest.TextTestResult):
    """A journey marked as an expected failure fails as expected only by a check of its outcome (a
    Fault); a wait that gave up or an error on the way is a failure of the run. Why each expected
    failure failed is printed with the failures, so every run shows it still fails for its fault."""

    def addExpectedFailure(self, test, err):
        if isinstance(err[1], Fault):
            super().addExpectedFailure(test, err)
        elif isinstance(err[1], AssertionError):
            self.addFailure(test, err)
        else:
            self.addError(test, err)

    def printErrors(self):
        super().printErrors()
        self.printErrorList("EXPECTED FAILURE", self.expectedFailures)


def main():
    unittest.main(testRunner=unittest.TextTestRunner(resultclass=_Result, verbosity=2))

