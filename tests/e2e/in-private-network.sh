#!/bin/bash
# Runs COMMAND... in a network and mount namespace of its own: only a loopback of its own, so a
# fixed port is always free, and what the test mounts (a folder hidden, a CA bundle) is seen by
# it and its programs alone. usage: in-private-network.sh COMMAND...
set -u
user=()
[ "$(id -u)" -eq 0 ] || user=(--user --map-root-user)
if ! unshare "${user[@]}" --net --mount true 2>/dev/null; then
  echo "SKIPPED: this machine lets no process make a network and mount namespace of its own"
  exit 0
fi
# An X server started with -displayfd picks the first number free on its own network, so every
# X server in a namespace like this one is :0, and the files it makes by that number would be
# shared with the others': its socket in /tmp/.X11-unix and the keymap it compiles into
# /var/lib/xkb, which xkbcomp refuses to write while another server's is there ("XKB: Failed to
# compile keymap", 1 in 10 of such servers started at once). Both folders are the namespace's own.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
exec unshare "${user[@]}" --net --mount --propagation private -- \
  sh -c 'ip link set lo up && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix &&
         { [ ! -d /var/lib/xkb ] || mount -t tmpfs -o mode=755 tmpfs /var/lib/xkb; } && exec "$@"' \
  in-private-network "$@"
