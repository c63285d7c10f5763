#!/bin/sh
# Hole punching across two NATs. Runs under platform/p2p/testing/with_topology.sh
# --public relay --nat a --nat b, which provides the namespaces (NETNS_*) and removes them at the end.
# Both routers also drop connections that nobody inside asked for, as home routers do. b listens
# through the relay, a dials b there, and both must end up with a direct connection between the two
# routers' public addresses and print the promotion line.
# Usage: with_topology.sh --public relay --nat a --nat b -- dcutr_nat.sh <punch_node binary>
node="$1"
logs="relay a b"
node_timeout=60
. "$(dirname "$0")/node_logs.sh"

for router in "$NETNS_NAT_A" "$NETNS_NAT_B"; do
  ip netns exec "$router" nft -f - <<'RULES' || fail "cannot install the routers' filter"
table inet filter {
  chain input { type filter hook input priority 0; iifname "wan0" ct state new drop; }
  chain forward { type filter hook forward priority 0; iifname "wan0" ct state new drop; }
}
RULES
done

start relay "$NETNS_RELAY" "$node" relay "$NETNS_ADDR_RELAY" 4001
wait_for "$dir/relay.log" "^relay: at " || fail "the relay did not start"
relay=$(sed -n 's/^relay: at //p' "$dir/relay.log")
start b "$NETNS_B" "$node" wait "$NETNS_ADDR_B" 4001 "$relay"
pid_b=$last
wait_for "$dir/b.log" "^wait: ready" || fail "b could not listen through the relay"
id_b=$(sed -n 's/^wait: peer //p' "$dir/b.log")
start a "$NETNS_A" "$node" dial "$NETNS_ADDR_A" 4001 "$relay" "$id_b"
pid_a=$last
wait "$pid_a"
code_a=$?
wait "$pid_b"
code_b=$?
id_a=$(sed -n 's/^dial: peer //p' "$dir/a.log")

[ "$code_a" = 0 ] && [ "$code_b" = 0 ] || fail "exit codes a=$code_a b=$code_b"
grep -qx "pendrel: dcutr promovió a directa con $id_b" "$dir/a.log" || fail "a did not print the promotion line"
grep -qx "pendrel: dcutr promovió a directa con $id_a" "$dir/b.log" || fail "b did not print the promotion line"
# The direct connection runs between the routers' public addresses, through both NATs.
grep -q "^direct /ip4/$NETNS_PUBLIC_ADDR_B/tcp/" "$dir/a.log" || fail "a's direct connection is not with b's router"
grep -q "^direct /ip4/$NETNS_PUBLIC_ADDR_A/tcp/" "$dir/b.log" || fail "b's direct connection is not with a's router"
grep -h "^direct\|^pendrel:" "$dir/a.log" "$dir/b.log"
echo "PASSED: hole punching across two NATs"
