#!/usr/bin/env bash
# A dash that lists many sessions of which the download history already holds all but one:
# `zek-cli download IP` lists it, walks the whole work list and fetches the one new session.
# Prints, per listing size, the wall time and the peak resident memory of zek-cli.
#   bash bench/dash/many_sessions.sh [listed sizes...]      (default: 300 1000 3000)
# ZEK_CLI / ZEK_DASHSIM pick other builds (e.g. an older one for a before/after figure);
# BENCH_IP the loopback address of the simulated dash.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
CLI=${ZEK_CLI:-$ROOT/build/cli/zek-cli}
SIM=${ZEK_DASHSIM:-$ROOT/build/sim/zek-dashsim}
IP=${BENCH_IP:-127.0.42.10}
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(300 1000 3000)
[ -x "$CLI" ] && [ -x "$SIM" ] || { echo "build first: zek-cli and zek-dashsim"; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (GNU time)"; exit 1; }

printf '%-8s %-6s %-10s %-14s %s\n' listed new wall_s peak_rss_MiB outcome
for n in "${SIZES[@]}"; do
  home=$(mktemp -d)
  mkdir -p "$home/.zek"
  # The simulated dash names its sessions a_0001.xrz, a_0002.xrz, ...; all but the last
  # are in the history.
  {
    printf '{"downloaded": {"%s": {' "$IP"
    for i in $(seq 1 $((n - 1))); do
      [ "$i" -gt 1 ] && printf ','
      printf '"a_%04d.xrz": {"path": "%s/old.xrk", "timestamp": "2026-01-01T00:00:00"}' \
        "$i" "$home"
    done
    printf '}}}\n'
  } >"$home/.zek/download_history.json"

  "$SIM" --base "$IP" --sessions "$n" --session-size 3000 >"$home/sim.log" 2>&1 &
  sim_pid=$!
  until grep -q 'device(s) running' "$home/sim.log" 2>/dev/null; do sleep 0.05; done

  (cd "$home" && HOME=$home /usr/bin/time -f '%e %M' -o "$home/time.txt" \
     "$CLI" download "$IP" >"$home/out.log" 2>&1) || true
  kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true
  read -r wall rss_kib <"$home/time.txt"
  printf '%-8s %-6s %-10s %-14s %s\n' "$n" 1 "$wall" "$((rss_kib / 1024))" \
    "$(tail -n 1 "$home/out.log")"
  rm -rf "$home"
done
