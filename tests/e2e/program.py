"""Runs the real corvantis binary in a private set of folders, for end-to-end tests."""
import ctypes
import json
import os
import pathlib
import resource
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

from processes import descendants

BINARY = os.environ["CORVANTIS_BIN"]
IDENTIFIER = "app.corvantis.desktop"
# The desktop entries' name: the menu entry, the icon, the autostart entry.
DESKTOP_ID = "app.corvantis.Corvantis"
# Reads and clicks the tray menus over the session bus.
DBUSMENU = str(pathlib.Path(__file__).resolve().parents[2] / "shell" / "gtk" / "tests" / "dbusmenu.sh")

# One rate-limit snapshot as Codex writes it; both limits reset in the past, so "resets in 0m".
CODEX_SNAPSHOT = {
    "timestamp": "2025-01-15T10:30:00Z",
    "type": "event_msg",
    "payload": {"type": "token_count", "rate_limits": {
        "plan_type": "plus",
        "primary": {"window_minutes": 300, "used_percent": 42, "resets_at": 1736960000},
        "secondary": {"window_minutes": 10080, "used_percent": 7.5, "resets_at": 1737000000},
    }},
}


class Program:
    def __init__(self, binary=BINARY):
        self.binary = binary
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="cv-e2e-"))
        for name in ("data", "config", "tmp", "home"):
            (self.root / name).mkdir()
        (self.root / "run").mkdir(mode=0o700)
        self.env = dict(os.environ)
        # The session decides how hotkeys are bound: an X11 session unless a test says otherwise.
        for name in ("XDG_SESSION_TYPE", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP"):
            self.env.pop(name, None)
        # The AI tools' files are looked for in the home folder: the user's own are not the test's, and a
        # Claude login found there would send its token to the vendor.
        for name in ("CLAUDE_CONFIG_DIR", "CODEX_HOME", "USERPROFILE"):
            self.env.pop(name, None)
        self.env.update(
            HOME=str(self.root / "home"),
            XDG_DATA_HOME=str(self.root / "data"),
            XDG_CONFIG_HOME=str(self.root / "config"),
            XDG_RUNTIME_DIR=str(self.root / "run"),
            TMPDIR=str(self.root / "tmp"),
            CV_LOG="debug",
        )
        self.process = None
        self.user = None  # see confine
        self.nproc = None

    def confine(self, nproc):
        """From now on the program runs as a user of its own whose process limit is `nproc`, its launches as
        that user too. The limit counts every thread of the user, so the user is one that no other process of
        the machine runs as; root, which the limit does not bind, makes it so. The program gets a session bus
        of that user (the test's own refuses other users) and a copy of the X cookie."""
        if os.geteuid() != 0:
            print("SKIPPED: a process limit of its own needs a user of its own, which only root can become")
            raise unittest.SkipTest("not root")
        taken = set()
        for entry in pathlib.Path("/proc").iterdir():
            if entry.name.isdigit():
                try:
                    taken.add(entry.stat().st_uid)
                except FileNotFoundError:  # the process ended while the list was read
                    pass
        uid = 200000 + os.getpid() % 100000
        while uid in taken:
            uid += 1
        cookie = self.root / "Xauthority"
        shutil.copyfile(os.environ["XAUTHORITY"], cookie)
        self.env["XAUTHORITY"] = str(cookie)
        for folder, names, files in os.walk(self.root):
            for name in [folder, *(os.path.join(folder, n) for n in names + files)]:
                os.chown(name, uid, uid)
        self.user, self.nproc = uid, nproc

    def as_user(self, nproc=None):
        """What runs in a child before it becomes the program: the confined user, with the limit if given."""
        if self.user is None:
            return None
        uid = self.user

        def become():
            if nproc is not None:
                resource.setrlimit(resource.RLIMIT_NPROC, (nproc, nproc))
            os.setgroups([])
            os.setgid(uid)
            os.setuid(uid)
        return become

    @property
    def home(self):
        return self.root / "home"

    @property
    def data_dir(self):
        return self.root / "data" / IDENTIFIER

    @property
    def instance_socket(self):
        return self.root / "run" / IDENTIFIER / "instance.sock"

    @property
    def crash_file(self):
        return self.root / "tmp" / "corvantis-crash.log"

    def use_language(self, lang):
        """The session's language as a locale names it ("fr_FR.UTF-8"), whatever the test runs in."""
        for name in ("LC_ALL", "LC_MESSAGES", "LANGUAGE"):
            self.env.pop(name, None)
        self.env["LANG"] = lang

    def add_codex_session(self):
        """A Codex session log holding CODEX_SNAPSHOT in the home folder, and an English session to read
        it in."""
        self.use_language("en_US.UTF-8")
        sessions = self.home / ".codex" / "sessions" / "2025" / "01" / "15"
        sessions.mkdir(parents=True)
        (sessions / "rollout-2025-01-15T10-00-00.jsonl").write_text(
            json.dumps({"timestamp": "2025-01-15T10:00:00Z", "type": "session_meta"}) + "\n"
            + json.dumps(CODEX_SNAPSHOT) + "\n")

    def log_text(self):
        logs = sorted((self.data_dir / "logs").glob("corvantis.log.*"))
        return "".join(p.read_text() for p in logs)

    def run(self, *args, timeout=60):
        """A launch that is expected to end by itself."""
        return subprocess.run([self.binary, *args], env=self.env, capture_output=True, text=True, timeout=timeout,
                              preexec_fn=self.as_user())

    def start(self, *args):
        """The first instance, running in the background."""
        if self.process is not None and self.process.poll() is not None:
            self.process.communicate()  # closes the earlier run's pipes
        earlier = self.log_text().count("DEBUG corvantis_lib: command ") if self.data_dir.exists() else 0
        bus = ["dbus-run-session", "--"] if self.user is not None else []
        self.process = subprocess.Popen([*bus, self.binary, *args], env=self.env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, preexec_fn=self.as_user(self.nproc))
        # Start-up ends with the command line's request.
        self.wait_for_log("DEBUG corvantis_lib: command ", count=earlier + 1)

    def wait_for_log(self, text, timeout=60, count=1):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.data_dir.exists() and self.log_text().count(text) >= count:
                return
            if self.process is not None and self.process.poll() is not None:
                raise AssertionError(f"program ended ({self.process.returncode}) before logging {text!r}:\n"
                                     + self.process.stderr.read())
            time.sleep(0.05)
        raise AssertionError(f"no {text!r} in the log:\n{self.log_text()}")

    def wait_for_exit(self, timeout=60):
        out, err = self.process.communicate(timeout=timeout)
        return self.process.returncode, err

    def setting(self, key):
        with sqlite3.connect(self.data_dir / "corvantis.db") as db:
            row = db.execute("SELECT value FROM settings WHERE key = ?", (key,)).fetchone()
        return row[0] if row else None

    def put_setting(self, key, json_text):
        with sqlite3.connect(self.data_dir / "corvantis.db") as db:
            db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", (key, json_text))

    def thread_id(self, name):
        for task in pathlib.Path(f"/proc/{self.process.pid}/task").iterdir():
            if (task / "comm").read_text().strip() == name:
                return int(task.name)
        raise AssertionError(f"no thread {name}")

    def signal_thread(self, name, sig):
        libc = ctypes.CDLL(None, use_errno=True)
        SYS_tgkill = 234  # x86-64
        if libc.syscall(SYS_tgkill, self.process.pid, self.thread_id(name), sig) != 0:
            raise OSError(ctypes.get_errno(), "tgkill")

    def close(self):
        # The log's end goes to the test's output, which ctest shows only for a test that failed:
        # what the program did up to the failure, read from the run that had it.
        if self.data_dir.exists():
            tail = self.log_text().splitlines()[-80:]
            if tail:
                print("--- the end of the program's log", *tail, sep="\n", file=sys.stderr)
        if self.process is not None:
            if self.process.poll() is None:
                # A confined program runs below its session bus's runner.
                for pid in reversed(descendants(self.process.pid)):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
            self.process.communicate()
        shutil.rmtree(self.root, ignore_errors=True)


def command_names(pids):
    names = []
    for pid in pids:
        try:
            names.append(pathlib.Path(f"/proc/{pid}/comm").read_text().strip())
        except OSError:
            pass
    return names


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)


def visible_windows(title):
    """Ids of the mapped top-level windows with exactly this title. xdotool's search ignores case, and GTK
    keeps 1×1 windows named after the program ("corvantis") mapped off the screen once a drag has begun."""
    found = xdotool("search", "--onlyvisible", "--name", f"^{title}$").stdout.split()
    return [window for window in found if xdotool("getwindowname", window).stdout.rstrip("\n") == title]


def is_viewable(window):
    """Whether this window is mapped and every window above it is. Asked of the one window, since a
    search of every window (visible_windows) can come back empty while some other window goes away."""
    out = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=30)
    return "Map State: IsViewable" in out.stdout


def has_focus(title):
    """Whether a mapped window of this title is the active one. Both lists empty (no window of the title
    yet, and none active while the focus moves) is no focus."""
    windows = visible_windows(title)
    return bool(windows) and xdotool("getactivewindow").stdout.split() == windows


def shown_window(title, timeout=30):
    """The id of a mapped window of this title, once there is one: taken from the search that found it,
    since a search made again may miss it while the window manager reparents a window or one is destroyed."""
    found = []

    def check():
        found[:] = visible_windows(title)
        return bool(found)
    wait_until(check, f"the {title} window is mapped", timeout)
    return found[0]


def holds_for(check, what, seconds):
    """Watches `check` stay true for `seconds`, polling; fails saying what stopped holding and after how
    long of the window watched."""
    start = time.monotonic()
    while (elapsed := time.monotonic() - start) < seconds:
        if not check():
            raise AssertionError(f"{what} stopped holding after {elapsed:.2f} s of the {seconds} s watched")
        time.sleep(0.05)


# A wait that holds returns at once, so the default only has to outlast a machine running other
# work beside the tests, where a window took over 30 s to show.
def wait_until(check, what, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting until {what}")


def focus_window(title):
    """Waits until the window with this title is mapped and gives it the focus."""
    window = shown_window(title)
    xdotool("windowactivate", "--sync", window)
    wait_until(lambda: xdotool("getactivewindow").stdout.split() == [window], f"the {title} window has the focus")


_X11 = None


def selection_owner(selection):
    """The window that owns the selection now (0 for none), asked of the X server itself rather than of
    the owner, which may be busy serving someone else."""
    global _X11
    if _X11 is None:
        _X11 = ctypes.CDLL("libX11.so.6")
        _X11.XOpenDisplay.argtypes, _X11.XOpenDisplay.restype = [ctypes.c_char_p], ctypes.c_void_p
        _X11.XInternAtom.argtypes, _X11.XInternAtom.restype = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int], \
            ctypes.c_ulong
        _X11.XGetSelectionOwner.argtypes, _X11.XGetSelectionOwner.restype = [ctypes.c_void_p, ctypes.c_ulong], \
            ctypes.c_ulong
        _X11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = _X11.XOpenDisplay(None)
    if not display:
        raise AssertionError("no X display to ask who owns the selection")
    try:
        return _X11.XGetSelectionOwner(display, _X11.XInternAtom(display, selection.upper().encode(), 0))
    finally:
        _X11.XCloseDisplay(display)


class ChordKeys:
    """Presses key combinations through XTest on a display connection of its own that stays open, so that a
    benchmark can tell the moment the combination's last key went down: xdotool spent 15-25 ms of a loaded
    machine starting before its first key, and 12 ms more between the keys of a combination."""

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.xtest = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.argtypes, self.x.XOpenDisplay.restype = [ctypes.c_char_p], ctypes.c_void_p
        self.x.XStringToKeysym.argtypes, self.x.XStringToKeysym.restype = [ctypes.c_char_p], ctypes.c_ulong
        self.x.XKeysymToKeycode.argtypes, self.x.XKeysymToKeycode.restype = [ctypes.c_void_p, ctypes.c_ulong], \
            ctypes.c_ubyte
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise AssertionError("no X display to press keys on")

    def _code(self, name):
        code = self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(name.encode()))
        if code == 0:
            raise AssertionError(f"no key on this keyboard gives {name}")
        return code

    def press(self, *names):
        """Holds the keys down in order and lets them go in the reverse order, as a person's fingers do, at
        once. Answers the wall-clock time in ms just before the last key went down: the combination's moment."""
        codes = [self._code(name) for name in names]
        for code in codes[:-1]:
            self.xtest.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.x.XSync(self.display, 0)
        at = time.time() * 1000
        self.xtest.XTestFakeKeyEvent(self.display, codes[-1], 1, 0)
        for code in reversed(codes):
            self.xtest.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x.XSync(self.display, 0)
        return at

    def close(self):
        self.x.XCloseDisplay(self.display)


class ScreenEvents:
    """What the X server tells, from now on, of the screen: every top-level window mapped (the window
    manager's frames, and windows that bypass it), every change of the active window, and the focus leaving
    a window that had it. Read on a connection of its own, so a flash too short for any poll is seen."""

    _MAP_NOTIFY, _FOCUS_OUT, _PROPERTY_NOTIFY = 19, 10, 28
    _SUBSTRUCTURE_NOTIFY, _FOCUS_CHANGE, _PROPERTY_CHANGE = 1 << 19, 1 << 21, 1 << 22

    def __init__(self, focused):
        """`focused`: the id of the window that has the focus now, which should keep it."""
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.argtypes, self.x.XOpenDisplay.restype = [ctypes.c_char_p], ctypes.c_void_p
        self.x.XDefaultRootWindow.argtypes, self.x.XDefaultRootWindow.restype = [ctypes.c_void_p], ctypes.c_ulong
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XInternAtom.argtypes, self.x.XInternAtom.restype = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int], \
            ctypes.c_ulong
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise AssertionError("no X display to watch")
        self.active_atom = self.x.XInternAtom(self.display, b"_NET_ACTIVE_WINDOW", 0)
        root = self.x.XDefaultRootWindow(self.display)
        self.x.XSelectInput(self.display, root, self._SUBSTRUCTURE_NOTIFY | self._PROPERTY_CHANGE)
        self.x.XSelectInput(self.display, int(focused), self._FOCUS_CHANGE)
        self.x.XSync(self.display, 0)

    def seen(self):
        """What happened since the watch began, as texts: "mapped 0x…", "active window changed", "focus left"."""
        self.x.XSync(self.display, 0)
        happened = []
        event = ctypes.create_string_buffer(192)  # the size of Xlib's XEvent
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, event)
            kind = ctypes.c_int.from_buffer(event).value
            # In each of these the window is the long at 40 (after type, serial, send_event, display, event).
            if kind == self._MAP_NOTIFY:
                happened.append(f"mapped {ctypes.c_ulong.from_buffer(event, 40).value:#x}")
            elif kind == self._PROPERTY_NOTIFY and ctypes.c_ulong.from_buffer(event, 40).value == self.active_atom:
                happened.append("active window changed")
            elif kind == self._FOCUS_OUT and ctypes.c_int.from_buffer(event, 40).value == 0:  # NotifyNormal
                happened.append("focus left")
        return happened

    def close(self):
        self.x.XCloseDisplay(self.display)


def xclip_copy(content, selection="clipboard", target=None):
    """A copy made with xclip (a text, or bytes offered under `target`), which stays behind to serve it
    until another program takes the selection."""
    data = content.encode() if isinstance(content, str) else content
    before = selection_owner(selection)
    subprocess.run(["xclip", "-selection", selection, *(["-t", target] if target else [])], input=data,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=30)
    # xclip's first process ends once it has forked the one that serves the copy, and that one may take
    # the selection only after: a busy machine's next step found the clipboard still without the copy.
    wait_until(lambda: selection_owner(selection) not in (0, before), f"xclip owns {selection} with its copy")


def xclip_paste(selection="clipboard"):
    """The text the selection holds now, as xclip reads it; None when it holds none."""
    out = subprocess.run(["xclip", "-o", "-selection", selection], capture_output=True, text=True, timeout=30)
    return out.stdout if out.returncode == 0 else None


def png(width, height, rgb=None):
    """A PNG of one colour, or of noise when no colour is given (which hardly compresses, so a large
    file takes little time to make), made here so that no file of anyone else's is needed."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = (lambda: os.urandom(3 * width)) if rgb is None else (lambda: bytes(rgb) * width)
    rows = b"".join(b"\x00" + row() for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 1 if rgb is None else -1)) + chunk(b"IEND", b""))


class OutputLines:
    """A child's standard output, line by line as it comes, each with the wall-clock time it arrived."""

    def __init__(self, process):
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, args=(process.stdout,), daemon=True)
        self.reader.start()

    def _read(self, stream):
        for line in stream:
            with self.lock:
                self.lines.append((time.time() * 1000, line.rstrip("\n")))

    def seen(self):
        with self.lock:
            return [line for _, line in self.lines]

    def stamped(self):
        """The lines as (ms since the epoch, line)."""
        with self.lock:
            return list(self.lines)


def start_ready(*command):
    """A helper program that prints "ready" once it is: the process and its output's lines so far."""
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    lines = OutputLines(child)
    try:
        wait_until(lambda: "ready" in lines.seen() or child.poll() is not None, f"{command[0]} is ready")
        if child.poll() is not None:
            raise AssertionError(f"{command[0]} ended ({child.returncode}) before it was ready")
    except BaseException:
        child.kill()
        child.wait()
        raise
    return child, lines


def openbox_runs():
    """Whether openbox manages the screen: the root names its check window, and that window still exists
    (an openbox that ended leaves the root's property naming a window that went with it)."""
    check = subprocess.run(["xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True,
                           timeout=30).stdout
    if "window id #" not in check:
        return False
    window = check.split("#")[-1].strip()
    name = subprocess.run(["xprop", "-id", window, "-notype", "_NET_WM_NAME"], capture_output=True, text=True,
                          timeout=30).stdout
    return name.strip() == '_NET_WM_NAME = "Openbox"'


class WithWindowManager:
    """A test class mix-in: openbox runs for the class. Bare Xvfb gives no window the focus, and a popup
    hides as soon as it loses it."""

    @classmethod
    def setUpClass(cls):
        cls.wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(openbox_runs, "openbox manages the screen")
        except BaseException:
            cls.wm.kill()
            cls.wm.wait()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.wm.terminate()
        cls.wm.wait()
