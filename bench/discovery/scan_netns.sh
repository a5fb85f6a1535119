#!/usr/bin/env bash
# Full sweeps where absent hosts time out, as on a paddock Wi-Fi: inside a network namespace of
# its own (unshare -rn: root inside, nothing of the host's network touched), one end of a veth
# pair holds 10.77.0.1/22 and the other end stays unaddressed, so every other address of the
# /22 never answers ARP. A /24 at the defaults, then the whole /22 with 1024 probes in flight.
# Usage: bash bench/discovery/scan_netns.sh [build dir]
set -euo pipefail
BUILD=${1:-build}
exec unshare -rn bash -c '
  set -euo pipefail
  ip link set lo up
  ip link add zs0 type veth peer name zs1
  ip addr add 10.77.0.1/22 dev zs0
  ip link set zs0 up
  ip link set zs1 up
  "$0/bench/discovery/bench_scan" scan 10.77.0.0/24
  "$0/bench/discovery/bench_scan" scan 10.77.0.0/22 0 1024
' "$BUILD"
