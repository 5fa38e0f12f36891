"""Headless Wayland desktop sessions that the tests start and end themselves, each with a bus, a runtime
folder, a home and a display name of its own, so that they run beside the rest of the suite.

KdeSession: KDE Plasma's compositor (kwin_wayland) on a virtual output, with Xwayland, and plasmashell
when the test asks for the tray. The compositor runs as a copy of the installed program: the installed
file carries a file capability (cap_sys_resource) that these machines cannot grant."""
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import time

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


def missing_kde_programs():
    return [name for name in KDE_PROGRAMS if shutil.which(name) is None]


class KdeSession:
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

    def _start_bus(self):
        # What the bus and the services it starts say goes to a file beside the compositor's.
        self.bus_log = open(self.root / "bus.log", "w")
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                                     f"--address=unix:path={self.runtime / 'bus'}"],
                                    env=self.env, stdout=subprocess.PIPE, stderr=self.bus_log, text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().strip()
        if not self.env["DBUS_SESSION_BUS_ADDRESS"]:
            raise AssertionError("the session bus did not start")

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

    def _session_processes(self):
        """Every process whose environment holds this session's bus address: what the bus started (portals,
        kded5) and what the programs of the session started, as well as those."""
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

    def close(self):
        for child in self.started:
            if child.poll() is None:
                child.terminate()
        for pid in self._session_processes():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        if self.compositor is not None and self.compositor.poll() is None:
            os.killpg(self.compositor.pid, signal.SIGTERM)
            try:
                self.compositor.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.compositor.pid, signal.SIGKILL)
                self.compositor.wait()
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
        if self.bus is not None:
            self.bus.terminate()
            self.bus.wait(timeout=10)
            self.bus.stdout.close()
        for log in (getattr(self, "log", None), getattr(self, "bus_log", None)):
            if log is not None:
                log.close()
        shutil.rmtree(self.root, ignore_errors=True)
