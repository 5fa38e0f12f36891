#!/bin/sh
# Runs a command in a mount namespace of its own, for a headless GNOME session on a machine without
# systemd-logind: /run/systemd is hidden under an empty folder, so that mutter does not look for a logind
# session, and /tmp/.X11-unix is a folder of the session's own with the mode Xwayland's sockets need
# (the machine's may be another's). Clients outside reach Xwayland by its abstract socket.
# usage: run-in-own-mounts.sh EMPTY_FOLDER X11_FOLDER COMMAND...
set -eu
if [ "${CV_IN_OWN_MOUNTS:-}" != 1 ]; then
  as_root=
  [ "$(id -u)" = 0 ] || as_root=--map-root-user
  CV_IN_OWN_MOUNTS=1 exec unshare --mount --propagation private $as_root -- "$0" "$@"
fi
unset CV_IN_OWN_MOUNTS
empty=$1 x11=$2
shift 2
if [ -d /run/systemd ]; then mount --bind "$empty" /run/systemd; fi
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
mount --bind "$x11" /tmp/.X11-unix
exec "$@"
