#!/bin/bash
# Runs one end-to-end test program of the real binary on a private X server
# and session bus. usage: run-under-xvfb.sh COMMAND...
set -u
if ! command -v xvfb-run >/dev/null || ! command -v Xvfb >/dev/null; then
  echo "SKIPPED: Xvfb is not installed (scripts/setup installs it)"
  exit 0
fi
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
# WebKit's own allocations are not ours to account for under LeakSanitizer.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
unset WEBKIT_INSPECTOR_SERVER
exec timeout 600 xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$@"
