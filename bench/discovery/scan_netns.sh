#!/usr/bin/env bash
# Full /24 scan at the defaults where absent hosts time out: the bench runs inside a network
# namespace whose only link is a veth pair to the host, so 10.77.0.3-254 never answer ARP.
# Needs root (ip netns). Usage: bash bench/discovery/scan_netns.sh [build dir]
set -euo pipefail
BUILD=${1:-build}
NS=zekscan
cleanup() { ip netns del "$NS" 2>/dev/null || true; ip link del zekscan-h 2>/dev/null || true; }
trap cleanup EXIT
cleanup
ip netns add "$NS"
ip link add zekscan-h type veth peer name zekscan-n
ip link set zekscan-n netns "$NS"
ip addr add 10.77.0.1/24 dev zekscan-h
ip link set zekscan-h up
ip netns exec "$NS" ip addr add 10.77.0.2/24 dev zekscan-n
ip netns exec "$NS" ip link set zekscan-n up
ip netns exec "$NS" ip link set lo up
ip netns exec "$NS" "$BUILD/bench/discovery/bench_scan" scan 10.77.0.0/24
