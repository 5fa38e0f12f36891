"""Real keys and pointer in a headless GNOME session, and what its shell says of its windows, for the tests.

Input goes through mutter's own remote-desktop interface (org.gnome.Mutter.RemoteDesktop): a session of it,
held open while this helper runs, is a keyboard and a pointer of the seat, and what it presses reaches
whichever window has the focus, as a person's keys do. The shell lists its windows (org.gnome.Shell.Introspect)
and takes screenshots (org.gnome.Shell.Screenshot) only for the desktop's own portal backend and screenshot
tool; this helper owns their bus names, which the session of a test lets it take.

It reads one JSON request a line on its standard input and answers each with one JSON line:
  {"keys": ["ctrl+a", "Return"]}    each combination pressed and released in turn; answers the wall-clock
                                    time in ms at which the last one's own key went down
  {"type": "some text"}             each character as a key press
  {"move": [x, y, width, height]}   the pointer to a point of a screen of this size
  {"click": 1}                      a pointer button pressed and released (1 left, 3 right)
  {"windows": true}                 the shell's windows: title, app id, wm class, focus, client type, size
  {"screenshot": "/path.png"}       the screen as the shell draws it
The answer is {"ok": RESULT} or {"error": "what failed"}. Run with Debian's Python, which has PyGObject."""
import json
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gio, GLib  # noqa: E402

# The names whose owners the shell lets list windows and take screenshots.
INTROSPECT_NAME = "org.freedesktop.impl.portal.desktop.gtk"
SCREENSHOT_NAME = "org.gnome.Screenshot"
MODIFIERS = {"ctrl": "Control_L", "control": "Control_L", "shift": "Shift_L", "alt": "Alt_L", "super": "Super_L",
             "meta": "Super_L"}
REQUESTS = ("keys", "type", "move", "click", "windows", "screenshot")
# Linux button codes (BTN_LEFT, BTN_MIDDLE, BTN_RIGHT) by their usual numbers.
BUTTONS = {1: 0x110, 2: 0x112, 3: 0x111}
# A little pause between the parts of a combination, so that each is its own event, as a keyboard makes it.
KEY_PAUSE_S = 0.012


def keysym(name):
    name = MODIFIERS.get(name.lower(), name)
    if len(name) == 1:
        return Gdk.unicode_to_keyval(ord(name))
    value = Gdk.keyval_from_name(name)
    if value in (0, 0xFFFFFF):
        value = Gdk.keyval_from_name(name.capitalize())
    if value in (0, 0xFFFFFF):
        raise ValueError(f"no such key: {name!r}")
    return value


class Input:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        for name in (INTROSPECT_NAME, SCREENSHOT_NAME):
            owned = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "RequestName", GLib.Variant("(su)", (name, 4)))  # DO_NOT_QUEUE
            if owned.unpack()[0] not in (1, 4):  # primary owner, or already it
                raise RuntimeError(f"the bus name {name} is taken")
        (self.session,) = self.call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                    "org.gnome.Mutter.RemoteDesktop", "CreateSession", None).unpack()
        self.remote("Start")
        self.pointer = None

    def call(self, destination, path, interface, method, arguments, timeout_ms=20000):
        return self.bus.call_sync(destination, path, interface, method, arguments, None,
                                  Gio.DBusCallFlags.NONE, timeout_ms, None)

    def remote(self, method, arguments=None):
        return self.call("org.gnome.Mutter.RemoteDesktop", self.session, "org.gnome.Mutter.RemoteDesktop.Session",
                         method, arguments)

    def key(self, value, down):
        self.remote("NotifyKeyboardKeysym", GLib.Variant("(ub)", (value, down)))
        time.sleep(KEY_PAUSE_S)

    def keys(self, combinations):
        """Answers the wall-clock time in ms at which the last combination's own key went down."""
        pressed_at = None
        for combination in combinations:
            parts = [keysym(part) for part in combination.split("+")]
            for value in parts:
                pressed_at = time.time() * 1000
                self.key(value, True)
            for value in reversed(parts):
                self.key(value, False)
        return pressed_at

    def type(self, text):
        for character in text:
            value = keysym("Return" if character == "\n" else character)
            self.key(value, True)
            self.key(value, False)

    def move(self, point):
        x, y, width, height = point
        # The seat's pointer is moved relative to where it is; the screen's bottom right corner, which a long
        # move down and right ends at, is where it is known to be. (Pressing into the top left corner, where
        # the pointer starts, opens the overview.)
        self.remote("NotifyPointerMotionRelative", GLib.Variant("(dd)", (100000.0, 100000.0)))
        self.remote("NotifyPointerMotionRelative",
                    GLib.Variant("(dd)", (float(x - (width - 1)), float(y - (height - 1)))))
        time.sleep(KEY_PAUSE_S)

    def click(self, button):
        for down in (True, False):
            self.remote("NotifyPointerButton", GLib.Variant("(ib)", (BUTTONS[button], down)))
            time.sleep(KEY_PAUSE_S)

    def windows(self, _):
        (found,) = self.call("org.gnome.Shell", "/org/gnome/Shell/Introspect", "org.gnome.Shell.Introspect",
                             "GetWindows", None).unpack()
        return [{"id": str(window_id), **properties} for window_id, properties in sorted(found.items())]

    def screenshot(self, path):
        success, used = self.call("org.gnome.Shell", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                                  "Screenshot", GLib.Variant("(bbs)", (True, False, path))).unpack()
        if not success:
            raise RuntimeError("the shell took no screenshot")
        return used


def main():
    helper = Input()
    print(json.dumps({"ok": "ready"}), flush=True)
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            ((what, argument),) = json.loads(line).items()
            if what not in REQUESTS:
                raise ValueError(f"no such request: {what!r}")
            answer = {"ok": getattr(helper, what)(argument)}
        except Exception as failure:  # noqa: BLE001 - the caller is told and goes on
            answer = {"error": f"{type(failure).__name__}: {failure}"}
        print(json.dumps(answer), flush=True)


if __name__ == "__main__":
    main()
