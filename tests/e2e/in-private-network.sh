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
exec unshare "${user[@]}" --net --mount --propagation private -- \
  sh -c 'ip link set lo up && exec "$@"' in-private-network "$@"
