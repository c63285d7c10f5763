# Shared by the namespace scripts (sourced): node processes started in namespaces, each logging to
# $dir/<name>.log, all killed and the logs removed on exit. Set `logs` (names to show on failure)
# and `node_timeout` (seconds each process may run) before sourcing.
dir=$(mktemp -d)
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $1"
  for log in $logs; do
    echo "---- $log"
    cat "$dir/$log.log" 2>/dev/null
  done
  exit 1
}

# Waits up to 10 s for a line in a log.
wait_for() {
  i=0
  until grep -q "$2" "$1" 2>/dev/null; do
    i=$((i + 1))
    [ "$i" -gt 100 ] && return 1
    sleep 0.1
  done
}

# start NAME NAMESPACE COMMAND...: runs COMMAND in NAMESPACE in the background; its pid is in $last.
start() {
  name="$1"
  shift
  timeout "$node_timeout" ip netns exec "$@" >"$dir/$name.log" 2>&1 &
  pids="$pids $!"
  last=$!
}

export PENDREL_NO_MDNS=1
unset PENDREL_DEBUG
