#!/bin/bash
# Runs the desktop backend's test program on a private X server and session bus.
# usage: run-gtk-tests.sh TEST_PROGRAM
set -u
program=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 0700 "$scratch/runtime"
export XDG_RUNTIME_DIR=$scratch/runtime XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config
export CV_DBUSMENU_SCRIPT="$(cd "$(dirname "$0")" && pwd)/dbusmenu.sh"
# The program's own watchdog ends a stalled run sooner and says where; the wrapper's limit is
# the backstop. It also starts the private X server and session bus, or reports SKIPPED.
runner="$(cd "$(dirname "$0")/../../.." && pwd)/tests/e2e/run-under-xvfb.sh"
exec "$runner" "$program"
