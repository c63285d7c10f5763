#!/bin/sh
# Hole punching across two NATs, in network namespaces made for this run and deleted afterwards:
#
#   a (192.0.2.2) -- r1 [NAT] 198.51.100.2 -- pub -- 203.0.113.2 [NAT] r2 -- b (192.0.2.66)
#
# pub runs the meeting point at 198.51.100.1:4000; each router masquerades its LAN and drops
# unsolicited connections from outside. b joins the meeting point and waits, a dials b through it,
# and both must end up with a direct connection through the NATs and print the promotion line.
# Usage: dcutr_nat.sh <punch_node binary>
node="$1"
p="dc$$"
spaces="$p-pub $p-r1 $p-r2 $p-a $p-b"
dir=""
pids=""

skip() {
  echo "[  SKIPPED ] $1"
  exit 0
}

cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  for ns in $spaces; do ip netns del "$ns" 2>/dev/null; done
  [ -n "$dir" ] && rm -rf "$dir"
}

command -v ip >/dev/null 2>&1 || skip "no ip command"
command -v nft >/dev/null 2>&1 || skip "no nft command"
ip netns add "$p-probe" 2>/dev/null || skip "this machine cannot make network namespaces (ip netns add failed)"
ip netns del "$p-probe"
trap cleanup EXIT
trap 'exit 1' INT TERM
dir=$(mktemp -d)

build() {
  set -e
  for ns in $spaces; do
    ip netns add "$ns"
    ip -n "$ns" link set lo up
  done
  ip link add wan1 netns "$p-pub" type veth peer name wan netns "$p-r1"
  ip link add wan2 netns "$p-pub" type veth peer name wan netns "$p-r2"
  ip link add lan netns "$p-r1" type veth peer name eth0 netns "$p-a"
  ip link add lan netns "$p-r2" type veth peer name eth0 netns "$p-b"
  for spec in pub:wan1:198.51.100.1/24 pub:wan2:203.0.113.1/24 r1:wan:198.51.100.2/24 r2:wan:203.0.113.2/24 \
              r1:lan:192.0.2.1/26 r2:lan:192.0.2.65/26 a:eth0:192.0.2.2/26 b:eth0:192.0.2.66/26; do
    ns="$p-${spec%%:*}"
    rest="${spec#*:}"
    ip -n "$ns" addr add "${rest#*:}" dev "${rest%%:*}"
    ip -n "$ns" link set "${rest%%:*}" up
  done
  ip -n "$p-r1" route add default via 198.51.100.1
  ip -n "$p-r2" route add default via 203.0.113.1
  ip -n "$p-a" route add default via 192.0.2.1
  ip -n "$p-b" route add default via 192.0.2.65
  for ns in "$p-pub" "$p-r1" "$p-r2"; do ip netns exec "$ns" sysctl -qw net.ipv4.ip_forward=1; done
  for ns in "$p-r1" "$p-r2"; do
    ip netns exec "$ns" nft -f - <<'RULES'
table ip nat {
  chain post { type nat hook postrouting priority 100; oifname "wan" masquerade; }
}
table inet filter {
  chain input { type filter hook input priority 0; iifname "wan" ct state new drop; }
  chain forward { type filter hook forward priority 0; iifname "wan" ct state new drop; }
}
RULES
  done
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

fail() {
  echo "FAILED: $1"
  for log in splice a b; do
    echo "---- $log"
    cat "$dir/$log.log" 2>/dev/null
  done
  exit 1
}

( build ) || skip "the namespaces, links or NAT rules could not be set up"

timeout 60 ip netns exec "$p-pub" "$node" splice 198.51.100.1 4000 >"$dir/splice.log" 2>&1 &
pids="$!"
wait_for "$dir/splice.log" "splice: listening" || fail "the meeting point did not start"
timeout 60 ip netns exec "$p-b" "$node" wait 192.0.2.66 4001 198.51.100.1 4000 >"$dir/b.log" 2>&1 &
pid_b=$!
pids="$pids $pid_b"
wait_for "$dir/b.log" "wait: ready" || fail "b did not join the meeting point"
timeout 60 ip netns exec "$p-a" "$node" dial 192.0.2.2 4001 198.51.100.1 4000 >"$dir/a.log" 2>&1 &
pid_a=$!
pids="$pids $pid_a"
wait "$pid_a"
code_a=$?
wait "$pid_b"
code_b=$?

id_a=$(sed -n 's/^dial: peer //p' "$dir/a.log")
id_b=$(sed -n 's/^wait: peer //p' "$dir/b.log")
[ "$code_a" = 0 ] && [ "$code_b" = 0 ] || fail "exit codes a=$code_a b=$code_b"
grep -qx "pendrel: dcutr promovió a directa con $id_b" "$dir/a.log" || fail "a did not print the promotion line"
grep -qx "pendrel: dcutr promovió a directa con $id_a" "$dir/b.log" || fail "b did not print the promotion line"
# The direct connections run between the two routers' outside addresses, through both NATs.
grep -q "^direct /ip4/203.0.113.2/tcp/" "$dir/a.log" || fail "a's direct connection is not with b's router"
grep -q "^direct /ip4/198.51.100.2/tcp/" "$dir/b.log" || fail "b's direct connection is not with a's router"
grep "^direct\|^pendrel:" "$dir/a.log" "$dir/b.log"
echo "PASSED: hole punching across two NATs"
