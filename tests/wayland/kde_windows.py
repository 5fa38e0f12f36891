"""What the KDE journeys and benchmarks see of a KdeSession's windows, and how the program is started as
Plasma's launcher starts it.

- kwin_windows: the windows KWin manages (native and Xwayland), listed by a KWin script through
  org.kde.kwin.Scripting; the script prints to KWin's log, which the session keeps.
- AppScope: on a systemd desktop Plasma starts a program of the menu in a transient scope named after its
  desktop entry (app-<entry>-<n>.scope under the user's manager), and xdg-desktop-portal takes a program's
  app id from that name; KDE's portal shows its consent dialog only to a program with an app id. These
  machines run no systemd, so the scope is made here in the cgroup2 tree, named as the launcher names it."""
import json
import re
import os
import pathlib
import time

from sessions import wait_until

LIST_SCRIPT = """
var windows = workspace.clientList();
var seen = [];
for (var i = 0; i < windows.length; ++i) {
  var w = windows[i];
  seen.push({caption: w.caption, app: w.resourceClass + "", active: workspace.activeClient === w});
}
print("%(marker)s" + JSON.stringify(seen));
"""

ACTIVATE_SCRIPT = """
var windows = workspace.clientList();
for (var i = 0; i < windows.length; ++i)
  if (windows[i].caption.indexOf(%(caption)s) === 0) workspace.activeClient = windows[i];
print("%(marker)s[]");
"""

_runs = [0]


def _run_script(desktop, source):
    """Runs a KWin script once and answers what it printed after its marker, as JSON."""
    _runs[0] += 1
    marker = f"CVKWIN{os.getpid()}x{_runs[0]}:"
    script = desktop.root / f"kwin-script-{_runs[0]}.js"
    script.write_text(source.replace("%(marker)s", marker))
    name = f"cv-script-{_runs[0]}"
    loaded = desktop.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin", "/Scripting",
                          "org.kde.kwin.Scripting.loadScript", f"string:{script}", f"string:{name}"])
    if loaded.returncode != 0:
        raise AssertionError(f"KWin did not load the script: {loaded.stderr}")
    desktop.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin", "/Scripting",
                 "org.kde.kwin.Scripting.start"])
    printed = []

    def printed_it():
        # Only whole lines: KWin may be writing the one read last, and half of it is not JSON.
        log = desktop.kwin_log()
        whole = log[:log.rfind("\n") + 1]
        printed[:] = [line.split(marker, 1)[1] for line in whole.splitlines() if marker in line]
        return bool(printed)
    try:
        wait_until(printed_it, "the KWin script ran", timeout=10, every=0.02)
    finally:
        desktop.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin", "/Scripting",
                     "org.kde.kwin.Scripting.unloadScript", f"string:{name}"])
    return json.loads(printed[0])


def kwin_windows(desktop):
    """[{caption, app, active}] of every window KWin manages."""
    return _run_script(desktop, LIST_SCRIPT)


def activate(desktop, caption):
    """Gives the focus to the window whose caption starts with `caption`, as a click on it would."""
    _run_script(desktop, ACTIVATE_SCRIPT.replace("%(caption)s", json.dumps(caption)))


def window_shown(desktop, caption):
    return any(w["caption"].startswith(caption) for w in kwin_windows(desktop))


def window_active(desktop, caption):
    """Whether the window whose caption starts with `caption` has the focus, so that keys go to it."""
    return any(w["caption"].startswith(caption) and w["active"] for w in kwin_windows(desktop))


def _cgroup2_root():
    """Where the cgroup2 tree is mounted: /sys/fs/cgroup itself, or its unified part on a hybrid machine."""
    for line in pathlib.Path("/proc/self/mounts").read_text().splitlines():
        fields = line.split()
        if len(fields) > 2 and fields[2] == "cgroup2":
            return pathlib.Path(fields[1])
    return None


class AppScope:
    """app-<desktop entry>-<n>.scope under the user's manager, holding the program once `enter` moved it."""

    def __init__(self, desktop_entry):
        root = _cgroup2_root()
        if root is None:
            raise AssertionError("no cgroup2 tree is mounted: the program cannot be given its launcher's scope")
        uid = os.getuid()
        self.path = (root / "user.slice" / f"user-{uid}.slice" / f"user@{uid}.service" / "app.slice" /
                     f"app-{desktop_entry}-{os.getpid()}{int(time.time() * 1000) % 100000}.scope")

    def enter(self, pid):
        self.path.mkdir(parents=True, exist_ok=True)
        (self.path / "cgroup.procs").write_text(str(pid))

    def close(self):
        """Once its processes ended; the shared folders above it stay for other runs."""
        deadline = time.monotonic() + 10
        while self.path.exists():
            try:
                self.path.rmdir()
            except FileNotFoundError:
                return
            except OSError:
                if time.monotonic() > deadline:
                    return
                time.sleep(0.05)


def _property(desktop, service, path, interface, name):
    return desktop.run(["dbus-send", "--session", "--print-reply", f"--dest={service}", path,
                        "org.freedesktop.DBus.Properties.Get", f"string:{interface}", f"string:{name}"]).stdout


def end_remote_control(desktop):
    """Clicks "End" in the menu of KDE's remote-control indicator in the tray, as a user ends it there."""
    items = re.findall(r'string "(:[^"/]+)(/[^"]*)"', desktop.tray_items())
    for service, path in items:
        if '"Remote Desktop"' not in _property(desktop, service, path, "org.kde.StatusNotifierItem", "Title"):
            continue
        menu = re.search(r'object path "([^"]+)"',
                         _property(desktop, service, path, "org.kde.StatusNotifierItem", "Menu")).group(1)
        layout = desktop.run(["dbus-send", "--session", "--print-reply", f"--dest={service}", menu,
                              "com.canonical.dbusmenu.GetLayout", "int32:0", "int32:-1", "array:string:"]).stdout
        entry = re.search(r'int32 (\d+)\s+array \[(?:(?!int32 ).)*?string "label"\s+variant\s+string "End"', layout,
                          re.DOTALL)
        if entry is None:
            raise AssertionError("the remote-control indicator's menu has no End")
        clicked = desktop.run(["dbus-send", "--session", "--print-reply", f"--dest={service}", menu,
                               "com.canonical.dbusmenu.Event", f"int32:{entry.group(1)}", "string:clicked",
                               "variant:string:", "uint32:0"])
        if clicked.returncode != 0:
            raise AssertionError(f"clicking End failed: {clicked.stderr}")
        return
    raise AssertionError("KDE shows no remote-control indicator in the tray")
