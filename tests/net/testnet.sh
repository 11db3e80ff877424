#!/usr/bin/env bash
# Test network for the end-to-end tests: one veth pair, the tester's end in
# the current network namespace and the device's end in a namespace of its
# own, so the device program sees only what crosses the pair.
#
#   testnet.sh up NAME     create NAME-mn (here) and NAME-cn (in netns NAME)
#   testnet.sh down NAME   remove both ends and the namespace (no error if gone)
#   testnet.sh check NAME  exit 0 when the network NAME exists
#
# NAME: 1 to 12 characters of [A-Za-z0-9_], so NAME-mn fits an interface name.
# Both ends come up with IPv6 off and no addresses: the only traffic on the
# link is what the tests send. Needs root and ip (iproute2).
set -euo pipefail

usage() {
    echo "usage: $0 up|down|check NAME" >&2
    exit 2
}

[[ $# -eq 2 ]] || usage
action=$1
name=$2
if [[ ! $name =~ ^[A-Za-z0-9_]{1,12}$ ]]; then
    echo "testnet: bad network name '$name' (1-12 of A-Z a-z 0-9 _)" >&2
    exit 2
fi
mn="$name-mn"
cn="$name-cn"

# Every test on the wire makes and removes a network, one at a time: the
# kernel's own files answer what exists without starting a program, and each
# step below starts as few as it can (about 0.1 s each on a busy machine).
exists() {
    [[ -e /run/netns/$name || -e /sys/class/net/$mn ]]
}

down() {
    if [[ -e /sys/class/net/$mn ]]; then
        ip link del dev "$mn" 2>/dev/null || true
    fi
    if [[ -e /run/netns/$name ]]; then
        ip netns del "$name"
    fi
}

ipv6_off() {
    local knob="/proc/sys/net/ipv6/conf/$1/disable_ipv6"
    if [[ -e $knob ]]; then
        echo 1 > "$knob"
    fi
}

up() {
    if exists; then
        echo "testnet: network '$name' already exists" >&2
        exit 1
    fi
    # Undo a half-built network on any failure below.
    trap 'down' ERR
    ip netns add "$name"
    ip link add "$mn" type veth peer name "$cn" netns "$name"
    # IPv6 off before the links come up, so not even one router
    # solicitation or DAD probe reaches the wire. /proc/sys/net shows the
    # namespace of the process that writes it.
    ipv6_off "$mn"
    ip netns exec "$name" bash -c "$(declare -f ipv6_off); ipv6_off $cn; ip link set dev lo up; ip link set dev $cn up"
    ip link set dev "$mn" up
    trap - ERR
}

case "$action" in
    up) up ;;
    down) down ;;
    check) exists ;;
    *) usage ;;
esac
