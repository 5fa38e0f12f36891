#!/bin/bash
# Runs the desktop backend's test program on a private X server and session bus.
# usage: run-gtk-tests.sh TEST_PROGRAM
set -u
program=$1
if ! command -v xvfb-run >/dev/null || ! command -v Xvfb >/dev/null; then
  echo "SKIPPED: Xvfb is not installed (scripts/setup installs it); the GTK shell test did not run"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 0700 "$scratch/runtime"
export XDG_RUNTIME_DIR=$scratch/runtime XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
export CV_DBUSMENU_SCRIPT="$(cd "$(dirname "$0")" && pwd)/dbusmenu.sh"
# WebKit's own allocations are not ours to account for under LeakSanitizer.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
unset WEBKIT_INSPECTOR_SERVER
exec timeout 240 xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$program"
