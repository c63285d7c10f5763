#!/bin/sh
# Runs the given command in a fresh network namespace that has only loopback, with multicast on it;
# reports a skip where the machine cannot make namespaces.
if ! unshare -rn true 2>/dev/null; then
  echo "[  SKIPPED ] this machine cannot make a network namespace (unshare -rn failed)"
  exit 0
fi
exec unshare -rn sh -c 'ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo && exec "$@"' sh "$@"
