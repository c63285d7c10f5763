#!/bin/sh
# Runs the given command in fresh user, network and mount namespaces that have only loopback, with
# /etc/resolv.conf naming 127.0.0.1 (bind-mounted, so only inside); reports a skip where the machine
# cannot make them.
if ! unshare -rmn true 2>/dev/null; then
  echo "[  SKIPPED ] this machine cannot make user, network and mount namespaces (unshare -rmn failed)"
  exit 0
fi
conf=$(mktemp) || exit 1
trap 'rm -f "$conf"' EXIT
echo "nameserver 127.0.0.1" > "$conf"
unshare -rmn sh -c 'ip link set lo up && mount --bind "$0" /etc/resolv.conf && exec "$@"' "$conf" "$@"
