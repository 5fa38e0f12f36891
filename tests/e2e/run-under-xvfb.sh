#!/bin/bash
# Runs one end-to-end test program of the real binary on a private X server
# and session bus. usage: run-under-xvfb.sh COMMAND...
set -u
if ! command -v Xvfb >/dev/null || ! command -v xauth >/dev/null; then
  echo "SKIPPED: Xvfb is not installed (scripts/setup installs it)"
  exit 0
fi
scratch=$(mktemp -d)
xvfb_pid=
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid"; rm -rf "$scratch"' EXIT

# Xvfb picks a free display number itself (-displayfd) and writes it once it accepts
# connections. Tests started at the same moment cannot choose the same number, as they can
# when each looks for a free lock file first, and nothing waits for a ready signal that may
# come before anyone listens for it.
export XAUTHORITY=$scratch/Xauthority
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d " \n")
# The server takes every cookie in the file whatever its display; the client's entry for the
# display the server picks is added once it is known.
xauth -q -f "$XAUTHORITY" add :0 . "$cookie" 2>/dev/null
mkfifo "$scratch/display"
# -noreset: by default the server resets when its last client goes, and a test that connects
# again during the reset finds no display.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset -auth "$XAUTHORITY" \
  3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! read -r -t 30 number <"$scratch/display" || [ -z "$number" ]; then
  echo "Xvfb did not start:" >&2
  cat "$scratch/xvfb.log" >&2
  exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$number" . "$cookie"
export DISPLAY=:$number
# A fresh server's keyboard has never been used. The first key from XTest (xdotool, the
# program's own paste) switches the core keyboard over to the XTest device, and the server
# tells every client that the keyboard changed; keybinder then drops the program's hotkey
# grabs and takes them again, and the rest of that very key press can fall in between (a
# hotkey test saw nothing for a minute). A person's second key comes long after, and a
# desktop's keyboard was used before any program started, so the switch is made here,
# before the tests' clients connect.
if command -v xdotool >/dev/null; then xdotool key shift; fi

export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
# WebKit's own allocations are not ours to account for under LeakSanitizer.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
unset WEBKIT_INSPECTOR_SERVER
timeout -k 10 600 dbus-run-session -- "$@"
