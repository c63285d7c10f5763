#!/bin/sh
# Builds a small private internet out of network namespaces, runs a command against it, and removes
# every namespace again when the command ends (also on failure or interruption).
#
#   with_topology.sh [--wan A.B.C] [--public NAME]... [--nat NAME]... -- COMMAND [ARG]...
#
# Nothing is connected to the machine's own network: the namespaces have no uplink.
#   wan             a namespace with the bridge "wan": the shared public segment A.B.C.0/24, by
#                   default 203.0.113.0/24 (--wan gives another, for peers that count that
#                   documentation range as private)
#   --public NAME   a host on the public segment, eth0 = A.B.C.(10+i)
#   --nat NAME      a host behind its own router: the router's wan0 = A.B.C.(100+k) masquerades
#                   for its LAN (first NAT 192.0.2.0/24, second 198.51.100.0/24), where the host's
#                   eth0 = .2 routes through the router at .1
# Each NAME is at most 12 characters of [a-z0-9]. COMMAND runs in the calling namespace and sees:
#   NETNS_<NAME>       the host's namespace (run a program there with `ip netns exec "$NETNS_<NAME>" …`)
#   NETNS_ADDR_<NAME>  the host's own IPv4 address
#   NETNS_NAT_<NAME>   for a NATed host: its router's namespace; NETNS_PUBLIC_ADDR_<NAME>: the router's
#                      public address
# (<NAME> upper-cased). Where namespaces cannot be made, prints a "[  SKIPPED ]" line and exits 0.
set -u

skip() {
  echo "[  SKIPPED ] $*"
  exit 0
}

publics=""
nats=""
segment="203.0.113"
while [ $# -gt 0 ]; do
  case "$1" in
    --wan) segment="$2"; shift 2 ;;
    --public) publics="$publics $2"; shift 2 ;;
    --nat) nats="$nats $2"; shift 2 ;;
    --) shift; break ;;
    *) echo "with_topology.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "with_topology.sh: no command given" >&2; exit 2; }
case "$segment" in
  *[!0-9.]* | *..* | .* | *.) echo "with_topology.sh: bad segment '$segment'" >&2; exit 2 ;;
esac
for name in $publics $nats; do
  case "$name" in
    *[!a-z0-9]* | "") echo "with_topology.sh: bad host name '$name'" >&2; exit 2 ;;
  esac
  [ ${#name} -le 12 ] || { echo "with_topology.sh: host name '$name' is longer than 12" >&2; exit 2; }
done

[ "$(id -u)" = 0 ] || skip "network namespaces need root (ip netns add)"
command -v ip >/dev/null 2>&1 || skip "the ip tool is missing"
if [ -n "$nats" ]; then
  command -v nft >/dev/null 2>&1 || skip "nft is missing (package nftables)"
fi

prefix="p2pt$$-"
wan="${prefix}wan"
cleanup() {
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}'); do
    case "$ns" in "$prefix"*) ip netns del "$ns" 2>/dev/null ;; esac
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

ip netns add "$wan" 2>/dev/null || skip "this machine cannot make a network namespace (ip netns add failed)"
ip -n "$wan" link set lo up
ip -n "$wan" link add wan type bridge || skip "this machine cannot make a bridge inside a namespace"
ip -n "$wan" link set wan up

fail() {
  echo "with_topology.sh: $*" >&2
  exit 1
}

upper() { echo "$1" | tr 'a-z' 'A-Z'; }

i=0
for name in $publics; do
  ns="${prefix}$name"
  address="$segment.$((10 + i))"
  ip netns add "$ns" || fail "cannot add namespace $ns"
  ip -n "$ns" link set lo up
  ip link add eth0 netns "$ns" type veth peer name "h-$name" netns "$wan" || fail "cannot add a veth pair for $name"
  ip -n "$wan" link set "h-$name" master wan up
  ip -n "$ns" addr add "$address/24" dev eth0
  ip -n "$ns" link set eth0 up
  export "NETNS_$(upper "$name")=$ns" "NETNS_ADDR_$(upper "$name")=$address"
  i=$((i + 1))
done

k=0
for name in $nats; do
  case $k in
    0) lan="192.0.2" ;;
    1) lan="198.51.100" ;;
    *) fail "at most two NATed hosts" ;;
  esac
  ns="${prefix}$name"
  router="${prefix}$name-r"
  public="$segment.$((100 + k))"
  ip netns add "$router" || fail "cannot add namespace $router"
  ip netns add "$ns" || fail "cannot add namespace $ns"
  ip -n "$router" link set lo up
  ip -n "$ns" link set lo up
  ip link add wan0 netns "$router" type veth peer name "r-$name" netns "$wan" || fail "cannot add the router's uplink for $name"
  ip -n "$wan" link set "r-$name" master wan up
  ip -n "$router" addr add "$public/24" dev wan0
  ip -n "$router" link set wan0 up
  ip link add eth0 netns "$ns" type veth peer name lan0 netns "$router" || fail "cannot add the LAN link for $name"
  ip -n "$router" addr add "$lan.1/24" dev lan0
  ip -n "$router" link set lan0 up
  ip -n "$ns" addr add "$lan.2/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$ns" route add default via "$lan.1"
  ip netns exec "$router" sysctl -q -w net.ipv4.ip_forward=1 || fail "cannot turn on forwarding for $name"
  ip netns exec "$router" nft -f - <<NFT || fail "cannot install the address translation for $name"
table ip nat {
  chain postrouting {
    type nat hook postrouting priority srcnat; policy accept;
    oifname "wan0" masquerade
  }
}
NFT
  export "NETNS_$(upper "$name")=$ns" "NETNS_ADDR_$(upper "$name")=$lan.2" \
         "NETNS_NAT_$(upper "$name")=$router" "NETNS_PUBLIC_ADDR_$(upper "$name")=$public"
  k=$((k + 1))
done

"$@"
