#!/bin/bash
# Runs COMMAND... with a filesystem of SIZE (a tmpfs, "4m") over the temporary folder, in a mount
# namespace of its own: what fills it fills nothing else, and it goes with the command. The folder
# is named in CV_SMALL_DISK. usage: on-a-small-disk.sh SIZE COMMAND...
set -u
size=$1
shift
user=()
[ "$(id -u)" -eq 0 ] || user=(--user --map-root-user)
if ! unshare "${user[@]}" --mount true 2>/dev/null; then
  echo "SKIPPED: this machine lets no process make a mount namespace of its own"
  exit 0
fi
exec unshare "${user[@]}" --mount --propagation private -- \
  sh -c 'mount -t tmpfs -o "size=$0,mode=1777" small-disk /tmp && CV_SMALL_DISK=/tmp TMPDIR=/tmp exec "$@"' "$size" "$@"
