"""Headless Wayland desktop sessions that the tests start and end themselves, each with a bus, a runtime
folder, a home and a display name of its own, so that they run beside the rest of the suite.

KdeSession: KDE Plasma's compositor (kwin_wayland) on a virtual output, with Xwayland, and plasmashell
when the test asks for the tray. The compositor runs as a copy of the installed program: the installed
file carries a file capability (cap_sys_resource) that these machines cannot grant.

GnomeSession: gnome-shell --headless on a virtual monitor, with Xwayland, gsd-media-keys for the custom
keybindings, and the desktop portal with its GNOME backend, started by the bus when asked for."""
import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))
from processes import stat_fields, threads_report  # noqa: E402

WAIT_S = 60
KDE_PROGRAMS = ("kwin_wayland", "Xwayland", "dbus-daemon", "dbus-send", "dbus-update-activation-environment",
                "wl-copy", "wl-paste")


def wait_until(condition, what, timeout=WAIT_S, every=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(every)
    raise AssertionError(f"gave up waiting: {what}")


class ShellStalled(AssertionError):
    """The desktop's shell runs but did not come up in time."""


def process_states(group):
    """What each process of a process group is doing (see threads_report): what a stalled start says."""
    members = []
    for entry in pathlib.Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and int(stat_fields(entry)[2]) == group:
                members.append(int(entry.name))
        except (OSError, IndexError, ValueError):  # gone meanwhile
            pass
    return threads_report(sorted(members))


def missing_kde_programs():
    return [name for name in KDE_PROGRAMS if shutil.which(name) is None]


class WaylandSession:
    """What the headless sessions share: their own session bus, the programs started in them, the native
    clipboard tools, and the list of the session's processes to end."""

    def _start_bus(self):
        # What the bus and the services it starts say goes to a file beside the compositor's.
        self.bus_log = open(self.root / "bus.log", "w")
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                                     f"--address=unix:path={self.runtime / 'bus'}"],
                                    env=self.env, stdout=subprocess.PIPE, stderr=self.bus_log, text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().strip()
        if not self.env["DBUS_SESSION_BUS_ADDRESS"]:
            raise AssertionError("the session bus did not start")

    def popen(self, command, **options):
        options.setdefault("env", self.env)
        child = subprocess.Popen(command, **options)
        self.started.append(child)
        return child

    def run(self, command, timeout=WAIT_S, **options):
        options.setdefault("env", self.env)
        return subprocess.run(command, timeout=timeout, capture_output=True, text=True, **options)

    def has_owner(self, name):
        done = self.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                         "org.freedesktop.DBus.NameHasOwner", f"string:{name}"])
        return "boolean true" in done.stdout

    def wl_copy(self, text, mime=None):
        """A copy of a native Wayland program: wl-copy serves it until another copy replaces it."""
        # It goes on serving in a child of its own, which holds no pipe of ours.
        done = subprocess.run(["wl-copy", *(["--type", mime] if mime else []), "--", text], env=self.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=WAIT_S)
        if done.returncode != 0:
            raise AssertionError(f"wl-copy {text!r} failed ({done.returncode})")

    def wl_paste(self, mime=None):
        return self.run(["wl-paste", "--no-newline", *(["--type", mime] if mime else [])]).stdout

    # -- end

    def _session_processes(self):
        """Every process whose environment holds this session's bus address: what the bus started (portals,
        kded5), Xwayland, and what the programs of the session started, as well as those."""
        address = self.env.get("DBUS_SESSION_BUS_ADDRESS", "").encode()
        found = []
        if not address:
            return found
        for entry in pathlib.Path("/proc").iterdir():
            if not entry.name.isdigit() or int(entry.name) == os.getpid():
                continue
            try:
                if b"DBUS_SESSION_BUS_ADDRESS=" + address + b"\0" in (entry / "environ").read_bytes():
                    found.append(int(entry.name))
            except OSError:  # gone, or not ours to read
                pass
        return found

    def _end(self, compositor, buses):
        """Ends the programs started in the session and every other process of it, then the compositor with its
        process group and the buses, and removes the session's folders."""
        for child in self.started:
            if child.poll() is None:
                child.terminate()
        for pid in self._session_processes():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        if compositor is not None and compositor.poll() is None:
            os.killpg(compositor.pid, signal.SIGTERM)
            try:
                compositor.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(compositor.pid, signal.SIGKILL)
                compositor.wait()
        deadline = time.monotonic() + 10
        while self._session_processes() and time.monotonic() < deadline:
            time.sleep(0.05)
        for pid in self._session_processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for child in self.started:
            try:
                child.wait(timeout=10)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        for bus in buses:
            if bus is not None:
                bus.terminate()
                bus.wait(timeout=10)
                bus.stdout.close()
        for log in (getattr(self, "log", None), getattr(self, "bus_log", None)):
            if log is not None:
                log.close()
        shutil.rmtree(self.root, ignore_errors=True)


class KdeSession(WaylandSession):
    """kwin_wayland --virtual with Xwayland on a bus of its own. `env` is what a program of the session gets:
    WAYLAND_DISPLAY, DISPLAY, the bus and the desktop's variables."""

    def __init__(self, width=1280, height=800):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="cv-kde-"))
        self.name = f"cv-kde-{os.getpid()}-{self.root.name[-6:]}"
        self.width, self.height = width, height
        self.runtime = self.root / "run"
        self.runtime.mkdir(mode=0o700)
        for folder in ("home", "config", "data", "data/applications", "cache"):
            (self.root / folder).mkdir()
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                                 "SESSION_MANAGER", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP")}
        self.env.update(
            XDG_RUNTIME_DIR=str(self.runtime), HOME=str(self.root / "home"),
            XDG_CONFIG_HOME=str(self.root / "config"), XDG_DATA_HOME=str(self.root / "data"),
            XDG_CACHE_HOME=str(self.root / "cache"),
            # Desktop entries of the test's own (the input helper's grant) come first.
            XDG_DATA_DIRS=f"{self.root / 'data'}:{os.environ.get('XDG_DATA_DIRS', '/usr/local/share:/usr/share')}",
            XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true", KDE_SESSION_VERSION="5",
            QT_QPA_PLATFORM="wayland")
        self.bus = None
        self.compositor = None
        self.shell = None
        self.started = []
        self.fake_input = None

    # -- start

    def grant_fake_input(self, program):
        """KWin grants its fake-input interface to a program whose desktop entry, matched by Exec, asks for it."""
        self.fake_input = str(program)
        (self.root / "data" / "applications" / "cv-kde-fake-input.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Journey keys\nNoDisplay=true\n"
            f"Exec={self.fake_input}\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n")

    def bind_command(self, command, keys, name):
        """A global shortcut for a command, stored as System Settings → Shortcuts → Add Command stores it: a
        desktop entry of the command and its shortcut in kglobalshortcutsrc, which KWin's shortcut service
        reads when it starts. Before start()."""
        entry = f"net.local.{name}.desktop"
        (self.root / "data" / "applications" / entry).write_text(
            f"[Desktop Entry]\nExec={command}\nName={name}\nNoDisplay=true\nStartupNotify=false\n"
            "Type=Application\nX-KDE-GlobalAccel-CommandShortcut=true\n")
        with open(self.root / "config" / "kglobalshortcutsrc", "a") as shortcuts:
            shortcuts.write(f"[{entry}]\n_k_friendly_name={name}\n_launch={keys},none,{name}\n")

    def start(self, shell=False):
        try:
            self._start_bus()
            self._start_compositor()
            if shell:
                self.start_shell()
        except BaseException:
            self.close()
            raise
        return self

    def _start_compositor(self):
        kwin = self.root / "kwin_wayland"
        shutil.copyfile(shutil.which("kwin_wayland"), kwin)
        kwin.chmod(0o755)
        ready = self.root / "xwayland-ready"
        script = self.root / "when-xwayland-is-up.sh"
        # KWin starts the program it is given once Xwayland is up, with DISPLAY set.
        script.write_text(f'#!/bin/sh\nprintf "%s\\n%s\\n" "$DISPLAY" "$XAUTHORITY" > "{ready}.part"\n'
                          f'mv "{ready}.part" "{ready}"\n')
        script.chmod(0o755)
        self.log = open(self.root / "kwin.log", "w")
        self.compositor = subprocess.Popen(
            [str(kwin), "--virtual", "--xwayland", "--width", str(self.width), "--height", str(self.height),
             "--socket", self.name, "--no-lockscreen", str(script)],
            env=self.env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        wait_until(lambda: ready.exists() or self.compositor.poll() is not None, "Xwayland is up under KWin")
        if self.compositor.poll() is not None:
            raise AssertionError("kwin_wayland ended:\n" + (self.root / "kwin.log").read_text())
        display, xauthority = (ready.read_text().split("\n") + [""])[:2]
        self.env.update(WAYLAND_DISPLAY=self.name, DISPLAY=display)
        if xauthority:
            self.env["XAUTHORITY"] = xauthority
        # Portals and other services the bus starts see the session's displays.
        subprocess.run(["dbus-update-activation-environment", "WAYLAND_DISPLAY", "DISPLAY", "XDG_SESSION_TYPE",
                        "XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "QT_QPA_PLATFORM",
                        *(["XAUTHORITY"] if xauthority else [])], env=self.env, check=True, timeout=WAIT_S)

    def start_shell(self):
        """plasmashell, ready once the StatusNotifier watcher it hosts has an owner."""
        self.shell = self.popen(["plasmashell", "--no-respawn"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        wait_until(lambda: self.has_owner("org.kde.StatusNotifierWatcher") and self.tray_hosted(),
                   "plasmashell hosts the tray", every=0.1)

    def tray_hosted(self):
        """Whether a StatusNotifier host (Plasma's system tray) is registered with the watcher."""
        done = self.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                         "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                         "string:org.kde.StatusNotifierWatcher", "string:IsStatusNotifierHostRegistered"])
        return "boolean true" in done.stdout

    def tray_items(self):
        """The StatusNotifier items registered with the watcher, as its property lists them."""
        return self.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                         "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                         "string:org.kde.StatusNotifierWatcher", "string:RegisteredStatusNotifierItems"]).stdout

    # -- use

    # What a program of the session shares with it; the rest of its environment may be its own.
    SHARED_VARIABLES = ("DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE",
                        "XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION", "KDE_SESSION_VERSION")

    def join(self, env):
        """Puts a program's environment into the session: its variables and the session's runtime folder,
        which the commands the desktop runs for it (its shortcuts) share with it."""
        env.update({name: self.env[name] for name in self.SHARED_VARIABLES if name in self.env})
        env.update(XDG_RUNTIME_DIR=str(self.runtime), WAYLAND_DISPLAY=self.env["WAYLAND_DISPLAY"])

    def keys(self, *combinations):
        """Key presses through the compositor, to whichever window has the focus."""
        done = self.run([self.fake_input, "key", *combinations])
        if done.returncode != 0:
            raise AssertionError(f"keys {combinations}: {done.stderr}")

    def type_text(self, text):
        done = self.run([self.fake_input, "type", text])
        if done.returncode != 0:
            raise AssertionError(f"typing {text!r}: {done.stderr}")

    def kwin_log(self):
        return (self.root / "kwin.log").read_text(errors="replace")

    # -- end

    def close(self):
        self._end(self.compositor, [self.bus])


GNOME_PROGRAMS = ("gnome-shell", "Xwayland", "unshare", "dbus-daemon", "dbus-send", "dbus-update-activation-environment",
                  "wl-copy", "wl-paste", "gnome-terminal")
GNOME_HELPERS = ("/usr/libexec/gsd-media-keys", "/usr/libexec/xdg-desktop-portal-gnome", "/usr/bin/python3")
HERE = pathlib.Path(__file__).resolve().parent


def missing_gnome_programs():
    return [name for name in GNOME_PROGRAMS if shutil.which(name) is None] + [
        path for path in GNOME_HELPERS if not os.access(path, os.X_OK)]


class GnomeSession(WaylandSession):
    """gnome-shell --headless with Xwayland on a virtual monitor, on a session bus of its own and a second
    bus standing for the system bus, which this machine does not run. The shell runs in a mount namespace
    of its own (run-in-own-mounts.sh): without systemd-logind the shell must not find /run/systemd. Real
    keys and pointer go through mutter's remote-desktop interface (gnome_input.py), whose session, held
    open, also gives the seat the keyboard that native clipboard programs need. gsd-media-keys runs the
    custom keybindings. `env` is what a program of the session gets."""

    def __init__(self, width=1280, height=800):
        self.width, self.height = width, height
        self._make_home()

    def _make_home(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="cv-gnome-"))
        self.name = f"cv-gnome-{os.getpid()}-{self.root.name[-6:]}"
        self.runtime = self.root / "run"
        self.runtime.mkdir(mode=0o700)
        for folder in ("home", "config", "data", "cache", "empty", "x11"):
            (self.root / folder).mkdir()
        (self.root / "x11").chmod(0o1777)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                                 "DBUS_SYSTEM_BUS_ADDRESS", "SESSION_MANAGER", "XDG_SESSION_TYPE",
                                 "XDG_CURRENT_DESKTOP", "GDK_BACKEND", "QT_QPA_PLATFORM")}
        self.env.update(
            XDG_RUNTIME_DIR=str(self.runtime), HOME=str(self.root / "home"),
            XDG_CONFIG_HOME=str(self.root / "config"), XDG_DATA_HOME=str(self.root / "data"),
            XDG_CACHE_HOME=str(self.root / "cache"), XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="GNOME",
            XDG_SESSION_DESKTOP="gnome",
            # GNOME Terminal's server starts only in a UTF-8 locale.
            LANG="C.UTF-8")
        self.bus = None
        self.system_bus = None
        self.shell = None
        self.input = None
        self.started = []

    # -- start

    def start(self):
        try:
            for attempt in (1, 2):
                self._start_bus()
                self._start_system_bus()
                try:
                    self._start_shell()
                    break
                except ShellStalled as stall:
                    # Once in many starts on a busy machine the shell stops before it is up and never goes
                    # on. What it was doing is said, and a session of its own is started in its place.
                    if attempt == 2:
                        raise
                    print(f"{stall}; starting a new session once more", file=sys.stderr, flush=True)
                    self.close()
                    self._make_home()
            self._start_input()
            # The shell starts in the overview; a person leaves it with Escape.
            wait_until(lambda: self.overview_active() is not None, "the shell answers on the bus", every=0.05)
            if self.overview_active():
                self.keys("Escape")
                wait_until(lambda: self.overview_active() is False, "the overview is left", every=0.05)
            self._start_media_keys()
        except BaseException:
            self.close()
            raise
        return self

    def _start_system_bus(self):
        self.system_bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
             f"--address=unix:path={self.runtime / 'system-bus'}"],
            # Not of the session's processes, which end before the buses.
            env={k: v for k, v in self.env.items() if k != "DBUS_SESSION_BUS_ADDRESS"},
            stdout=subprocess.PIPE, stderr=self.bus_log, text=True)
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus.stdout.readline().strip()
        if not self.env["DBUS_SYSTEM_BUS_ADDRESS"]:
            raise AssertionError("the stand-in system bus did not start")

    def _start_shell(self):
        self.log = open(self.root / "shell.log", "w")
        self.shell = subprocess.Popen(
            [str(HERE / "run-in-own-mounts.sh"), str(self.root / "empty"), str(self.root / "x11"),
             "gnome-shell", "--headless", "--wayland", "--virtual-monitor", f"{self.width}x{self.height}",
             "--wayland-display", self.name],
            env=self.env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)

        def up():
            if self.shell.poll() is not None:
                raise AssertionError("gnome-shell ended:\n" + self.shell_log()[-4000:])
            return "GNOME Shell started at" in self.shell_log() and (self.runtime / self.name).exists()
        try:
            wait_until(up, "gnome-shell has started", every=0.05)
        except AssertionError as failure:
            if self.shell.poll() is not None:
                raise AssertionError(f"{failure}; its log:\n{self.shell_log()[-4000:]}") from None
            raise ShellStalled(f"{failure}; what its processes were doing:\n"
                               f"{process_states(self.shell.pid)}\nits log:\n{self.shell_log()[-4000:]}") from None
        display = re.search(r"Using public X11 display (:\d+)", self.shell_log())
        authorities = list(self.runtime.glob(".mutter-Xwaylandauth.*"))
        if display is None or len(authorities) != 1:
            raise AssertionError("the shell's log names no Xwayland display:\n" + self.shell_log()[-4000:])
        self.env.update(WAYLAND_DISPLAY=self.name, DISPLAY=display.group(1), XAUTHORITY=str(authorities[0]))
        # Portals and other services the bus starts see the session's displays.
        subprocess.run(["dbus-update-activation-environment", "WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY",
                        "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DBUS_SYSTEM_BUS_ADDRESS"],
                       env=self.env, check=True, timeout=WAIT_S)

    def _start_input(self):
        self.input = subprocess.Popen(["/usr/bin/python3", str(HERE / "gnome_input.py")], env=self.env,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.started.append(self.input)
        if self.input.stdout.readline().strip() != '{"ok": "ready"}':
            raise AssertionError("the input helper did not start:\n" + self.shell_log()[-4000:])

    def _start_media_keys(self):
        self.popen(["/usr/libexec/gsd-media-keys"], stdout=self.log, stderr=subprocess.STDOUT)
        wait_until(lambda: self.has_owner("org.gnome.SettingsDaemon.MediaKeys"), "gsd-media-keys is on the bus",
                   every=0.05)

    # -- use

    # What a program of the session shares with it; the rest of its environment may be its own.
    SHARED_VARIABLES = ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                        "DBUS_SYSTEM_BUS_ADDRESS", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP")

    def join(self, env):
        """Puts a program's environment into the session: its variables, the session's runtime folder, and
        the desktop's settings (dconf), which the program reads from its own configuration folder."""
        env.update({name: self.env[name] for name in self.SHARED_VARIABLES})
        env.update(XDG_RUNTIME_DIR=str(self.runtime))
        (self.root / "config" / "dconf").mkdir(exist_ok=True)
        own = pathlib.Path(env.get("XDG_CONFIG_HOME", pathlib.Path(env["HOME"]) / ".config")) / "dconf"
        if not own.exists():
            own.parent.mkdir(parents=True, exist_ok=True)
            own.symlink_to(self.root / "config" / "dconf")

    def ask(self, request, timeout=WAIT_S):
        """One request to the input helper (see gnome_input.py), and its answer."""
        self.input.stdin.write(json.dumps(request) + "\n")
        self.input.stdin.flush()
        answer = json.loads(self.input.stdout.readline() or '{"error": "the input helper ended"}')
        if "error" in answer:
            raise AssertionError(f"{request}: {answer['error']}")
        return answer["ok"]

    def keys(self, *combinations):
        """Key presses through the compositor, to whichever window has the focus. Answers the wall-clock time
        in ms at which the last combination's own key went down."""
        return self.ask({"keys": list(combinations)})

    def type_text(self, text):
        self.ask({"type": text})

    def click(self, x, y, button=1):
        self.ask({"move": [x, y, self.width, self.height]})
        self.ask({"click": button})

    def windows(self):
        """The shell's windows, each with its title, app id, wm class, focus and client type (0 Wayland, 1 X11)."""
        return self.ask({"windows": True})

    def focused(self):
        """The window with the focus, or None."""
        return next((window for window in self.windows() if window.get("has-focus")), None)

    def screenshot(self, path):
        return self.ask({"screenshot": str(path)})

    def overview_active(self):
        """Whether the shell shows its overview; None while the shell does not answer."""
        done = self.run(["dbus-send", "--session", "--print-reply", "--dest=org.gnome.Shell", "/org/gnome/Shell",
                         "org.freedesktop.DBus.Properties.Get", "string:org.gnome.Shell",
                         "string:OverviewActive"])
        if done.returncode != 0:
            return None
        return "boolean true" in done.stdout

    def shell_log(self):
        return (self.root / "shell.log").read_text(errors="replace")

    # -- end

    def close(self):
        if self.input is not None and self.input.poll() is None:
            self.input.stdin.close()
        self._end(self.shell, [self.bus, self.system_bus])
        if self.input is not None:
            self.input.stdout.close()
