#!/bin/sh
# Reachability behind a port forward. Runs under platform/p2p/testing/with_topology.sh
# --public p --public q --nat f, which provides the namespaces (NETNS_*) and removes them at the end.
# f's router forwards TCP port 4001 on its public address to f, as a home router does. f dials p from
# its listening port, so p sees it at the router's public address; p's reachability check dials that
# address back, f learns it is reachable there, and a node that knows nothing of f but that address
# must then hear f announce it. Without the confirmed address f would announce only its LAN address.
# Usage: with_topology.sh --public p --public q --nat f -- autonat_public.sh <punch_node binary>
node="$1"
logs="p f q"
node_timeout=20
. "$(dirname "$0")/node_logs.sh"

ip netns exec "$NETNS_NAT_F" nft -f - <<RULES || fail "cannot install the port forward"
table ip forward {
  chain prerouting {
    type nat hook prerouting priority dstnat; policy accept;
    iifname "wan0" ip daddr $NETNS_PUBLIC_ADDR_F tcp dport 4001 dnat to $NETNS_ADDR_F:4001
  }
}
RULES

# p is a plain public node (the relay role does nothing more than listen).
start p "$NETNS_P" "$node" relay "$NETNS_ADDR_P" 4001
wait_for "$dir/p.log" "^relay: at " || fail "p did not start"
p=$(sed -n 's/^relay: at //p' "$dir/p.log")
start f "$NETNS_F" "$node" forward "$NETNS_ADDR_F" 4001 "$p"
wait_for "$dir/f.log" "^forward: peer " || fail "f did not start"
id_f=$(sed -n 's/^forward: peer //p' "$dir/f.log")
# The first reachability probe runs 2 s after f starts.
wait_for "$dir/f.log" "^forward: dialled back from /ip4/$NETNS_ADDR_P/tcp/" || fail "p did not dial f back"

# q, a public host of its own, reaches f only through the forward.
public_f="/ip4/$NETNS_PUBLIC_ADDR_F/tcp/4001"
start q "$NETNS_Q" "$node" learn "$public_f/p2p/$id_f" "$public_f"
pid_q=$last
wait "$pid_q"
code_q=$?
[ "$code_q" = 0 ] || fail "f never announced $public_f (exit $code_q)"
grep -q "^learn: announced.* $public_f\( \|$\)" "$dir/q.log" || fail "q's log does not show $public_f"
grep -h "^forward: dialled\|^learn:" "$dir/f.log" "$dir/q.log"
echo "PASSED: f announces the address its port forward makes reachable"
