#!/bin/sh
# Runs the RealIgd tests of the network test program against miniupnpd in a network
# namespace of its own: it has no link to anything outside, and multicast is dropped
# in it, so no SSDP packet is sent anywhere. Exits 77 (skipped) where that cannot be
# set up: no root, no network namespaces, no nft or no daemon.
# Usage: real-igd.sh TEST_PROGRAM MINIUPNPD
set -u
program=$1
daemon=$2

if [ "${KORVANET_IN_NAMESPACE:-}" != 1 ]; then
    [ -x "$daemon" ] || { echo "miniupnpd is not installed"; exit 77; }
    command -v nft >/dev/null || { echo "nft is not installed"; exit 77; }
    unshare -n true 2>/dev/null || { echo "no network namespace can be made here"; exit 77; }
    KORVANET_IN_NAMESPACE=1 exec unshare -n sh "$0" "$@"
fi

work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid"
    rm -rf "$work"
}
trap cleanup EXIT

# The router's outside (a bridge with no ports) and the LAN (a veth pair: router, computer).
ip link set lo up
ip link add ext0 type bridge || exit 77
ip link add lan0 type veth peer name lan1 || exit 77
ip addr add 100.128.0.1/24 dev ext0
ip addr add 192.168.77.1/24 dev lan0
ip addr add 192.168.77.2/24 dev lan1
for link in ext0 lan0 lan1; do
    ip link set "$link" multicast off
    ip link set "$link" up
done

nft -f - <<'RULES' || exit 77
table inet nomulticast {
    chain output { type filter hook output priority 0; ip daddr 224.0.0.0/4 drop; }
}
table inet miniupnpd {
    chain forward { type filter hook forward priority 0; policy drop; jump miniupnpd; }
    chain miniupnpd { }
    chain prerouting { type nat hook prerouting priority -100; policy accept; jump prerouting_miniupnpd; }
    chain postrouting { type nat hook postrouting priority 100; policy accept; jump postrouting_miniupnpd; }
    chain prerouting_miniupnpd { }
    chain postrouting_miniupnpd { }
}
RULES

cat > "$work/miniupnpd.conf" <<'CONF'
ext_ifname=ext0
listening_ip=lan0
port=5000
enable_natpmp=no
enable_upnp=yes
secure_mode=no
system_uptime=yes
uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b
upnp_table_name=miniupnpd
upnp_nat_table_name=miniupnpd
upnp_forward_chain=miniupnpd
upnp_nat_chain=prerouting_miniupnpd
upnp_nat_postrouting_chain=postrouting_miniupnpd
allow 1024-65535 192.168.77.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
CONF

"$daemon" -f "$work/miniupnpd.conf" -d -P "$work/pid" > "$work/daemon.log" 2>&1 &
pid=$!
tries=0
until ss -ltn 'sport = :5000' | grep -q 5000; do
    tries=$((tries + 1))
    if [ "$tries" -gt 50 ]; then
        echo "miniupnpd did not start:"; cat "$work/daemon.log"; exit 1
    fi
    sleep 0.1
done

KORVANET_IGD_URL=http://192.168.77.1:5000/rootDesc.xml KORVANET_IGD_CLIENT=192.168.77.2 \
    "$program" --gtest_filter='RealIgd.*'
status=$?
[ "$status" = 0 ] || { echo "--- miniupnpd's log:"; cat "$work/daemon.log"; }
exit "$status"
