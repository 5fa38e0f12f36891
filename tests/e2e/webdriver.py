"""The real program driven through WebKitWebDriver: the driver starts the binary with its
automation server, and the program hands its own web views to the session."""
import concurrent.futures
import contextlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest
import urllib.error
import urllib.request

from program import Program, descendants, openbox_runs, wait_until

MAIN_PAGE = "app://localhost/"
RENDERED = "return performance.getEntriesByName('cv:root-rendered').length > 0;"

needs_webdriver = unittest.skipIf(shutil.which("WebKitWebDriver") is None,
                                  "WebKitWebDriver is not installed (scripts/setup installs it)")


class WebDriverError(AssertionError):
    pass


# What the driver answers once it has lost its connection to the program: WebKit ends the automation of
# a page whose web process missed its responsiveness check (as on a machine loaded far past its cores),
# while the program itself lives on.
SESSION_LOST = "invalid session id"


class Session:
    """One driver process and one session with the program, in a Program's folders. The driver starts
    the program, or with `target` ("127.0.0.1:port", the program's WEBKIT_INSPECTOR_SERVER) takes one that
    runs already."""

    def __init__(self, program, args=(), target=None):
        self.program = program
        self.driver_binary = shutil.which("WebKitWebDriver")
        if self.driver_binary is None:
            raise FileNotFoundError("WebKitWebDriver")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        # The program inherits the driver's environment: the Program's private folders.
        self.driver = subprocess.Popen([self.driver_binary, f"--port={self.port}",
                                        *([f"--target={target}"] if target else [])], env=program.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.id = None
        try:
            self._wait_for_driver()
            capabilities = {} if target else {
                "webkitgtk:browserOptions": {"binary": os.environ["CORVANTIS_BIN"], "args": list(args)}}
            self.id = self._call("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}},
                                 timeout=90)["sessionId"]
        except BaseException:
            self.close()
            raise

    def _wait_for_driver(self):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                if self.driver.poll() is not None:
                    raise WebDriverError(f"WebKitWebDriver ended ({self.driver.returncode})")
                time.sleep(0.05)
        raise WebDriverError("WebKitWebDriver does not listen")

    def _call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as e:
            raise WebDriverError(f"{method} {path}: {e.read().decode(errors='replace')}") from None

    def navigate(self, url):
        """Returns once the page's load event has fired."""
        self._call("POST", f"/session/{self.id}/url", {"url": url})

    def url(self):
        return self._call("GET", f"/session/{self.id}/url")

    def run(self, body):
        """Runs an async function body in the page (not under the page's policy, as automation
        never is) and answers what it returns."""
        script = ("const done = arguments[arguments.length - 1];"
                  f"(async () => {{ {body} }})().then(done, (e) => done({{ thrown: String(e) }}));")
        return self._call("POST", f"/session/{self.id}/execute/async", {"script": script, "args": []})

    def run_later(self, body):
        """Starts run(body) on a thread of its own and answers a future of its result, for a
        script that waits on something the test does next."""
        pool = concurrent.futures.ThreadPoolExecutor(max_workers=1)
        future = pool.submit(self.run, body)
        pool.shutdown(wait=False)
        return future

    def wait_for(self, script, what, timeout=60, state=None):
        """Returns once the script answers true. On a time-out the failure carries what the `state`
        script answers then, so that a wait that gave up says what the page held instead."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.run(script) is True:
                return
            time.sleep(0.05)
        held = f"; the page held {self.run(state)!r}" if state is not None else ""
        raise AssertionError(f"timed out waiting until {what}{held}")

    def finish_onboarding(self):
        """Past the welcome screen of a first start: the main page, loaded again, shows its tab bar.
        Answers what the command answered."""
        self.navigate(MAIN_PAGE)
        self.wait_for(RENDERED, "the root view rendered")
        answer = self.run("return await window.__CV__.invoke('app_onboarding_finish');")
        self.navigate(MAIN_PAGE)
        self.wait_for(RENDERED, "the root view rendered again")
        self.wait_for("return document.querySelector('.tabs') !== null;", "the tab bar showed")
        return answer

    def open_tab(self, tab):
        self.run(f"document.querySelector('.tab[data-tab=\"{tab}\"]').click(); return null;")

    def show_main(self):
        """The main window brought forward as the tray would."""
        self.run("await window.__CV__.invoke('app_show', { target: 'main' }); return null;")
        self.wait_for("return await window.__CV__.isVisible();", "the main window showed")

    def new_window(self):
        """The program answers each new window with the next of its own views, in creation order."""
        return self._call("POST", f"/session/{self.id}/window/new", {"type": "window"})["handle"]

    def handle(self):
        """The view the session reads now."""
        return self._call("GET", f"/session/{self.id}/window")

    def handles(self):
        return self._call("GET", f"/session/{self.id}/window/handles")

    def switch_to(self, handle):
        self._call("POST", f"/session/{self.id}/window", {"handle": handle})

    def wait_for_load(self, script, done, what, timeout=60):
        """Returns what the script answers once `done` holds for it. A script run while a page is still
        loading may fail in the driver, which counts as not yet; a lost session fails at once. A wait that
        gives up says what the view last held."""
        seen = []

        def loaded():
            try:
                seen.append(self.run(script))
            except WebDriverError as failed:
                if SESSION_LOST in str(failed):
                    raise
                seen.append(("failed", str(failed)[:300]))
            return done(seen[-1])
        try:
            wait_until(loaded, what, timeout)
        except WebDriverError:
            raise
        except AssertionError as missing:
            raise AssertionError(f"{missing}; it last held {seen[-1] if seen else None!r}") from None
        return seen[-1]

    def end_with_program(self):
        """Ends the driver and the program it started, at once, as after the session was lost."""
        below = descendants(self.driver.pid)[1:]
        self.id = None
        self.close()
        for pid in reversed(below):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        wait_until(lambda: not any(os.path.exists(f"/proc/{pid}/exe") for pid in below),
                   "the program the driver started has ended")

    def close(self):
        try:
            if self.id is not None:
                self._call("DELETE", f"/session/{self.id}", timeout=30)
        except (OSError, WebDriverError):
            pass
        finally:
            self.id = None
            if self.driver.poll() is None:
                self.driver.terminate()
            try:
                self.driver.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.driver.kill()
                self.driver.wait()


def first_page_loaded(session):
    """Waits until the session's first view holds the program's page."""
    session.wait_for_load("return document.getElementById('root')?.dataset.window ?? null;",
                          lambda held: isinstance(held, str), "the first view has loaded the program's page")


def open_session(program, args=(), ready=first_page_loaded):
    """A session whose driver starts the program with `args`, once `ready(session)` is done. The driver may
    lose a program that starts on a machine loaded far past its cores, before the test did anything: such
    a start is the machine's, not the test's, so the driver and the program are ended and the program is
    started once more, saying so. A second loss fails."""
    for attempt in (1, 2):
        session = Session(program, args)
        try:
            ready(session)
            return session
        except WebDriverError as failed:
            if attempt == 2 or SESSION_LOST not in str(failed):
                session.close()
                raise
            print(f"{failed}; the program is started once more", file=sys.stderr)
            session.end_with_program()
        except BaseException:
            session.close()
            raise


def start_with_session(prepare=None, args=(), ready=first_page_loaded):
    """A Program in its private folders, readied by `prepare`, and a session whose driver starts it with
    `args` (see open_session); the folders go again when the session cannot start."""
    program = Program()
    try:
        if prepare is not None:
            prepare(program)
        return program, open_session(program, args, ready)
    except BaseException:
        program.close()
        raise


@contextlib.contextmanager
def desktop_session(onboard=True):
    """The program as a benchmark uses it: started in the background by a session's driver on a screen that
    openbox manages (bare Xvfb gives no window the focus, and a popup hides as soon as it loses it), its
    clipboard watcher running, past the welcome when `onboard`. Yields (program, session); the session, the
    window manager and the program's folders go when the block ends."""
    program = Program()
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    session = None
    try:
        wait_until(openbox_runs, "openbox manages the screen")
        session = open_session(program, args=["--background"])
        if onboard:
            session.finish_onboarding()
        program.wait_for_log("clipboard watcher started")
        yield program, session
    finally:
        if session is not None:
            session.close()
        wm.terminate()
        wm.wait()
        program.close()


class _Waits:
    def wait_for(self, script, what, timeout=60, state=None):
        self.session.wait_for(script, what, timeout, state)


class WithSession(_Waits):
    """A test class mix-in: one program and its session for the whole class. A class readies the program's
    folders and environment before the start in `prepare_program`."""

    @classmethod
    def prepare_program(cls, program):
        pass

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.program, cls.session = start_with_session(cls.prepare_program)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.program.close()
        super().tearDownClass()


class WithSessionPerTest(_Waits):
    """A test class mix-in: a program and its session of its own for each test."""

    def setUp(self):
        super().setUp()
        self.program, self.session = start_with_session()
        # Cleanups run after tearDown, last added first: the session ends before the folders go.
        self.addCleanup(self.program.close)
        self.addCleanup(self.session.close)
