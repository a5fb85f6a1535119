#!/usr/bin/env bash
# `zek-cli download --type unigo IP` against simulated lap timers that misbehave on purpose,
# and one that does not. Prints, per peer, the wall time, zek-cli's peak resident memory, the
# largest file left in the output folder and the run's last line.
#   bash bench/unigo/hostile_laptimer.sh [build dir]
# ZEK_CLI picks another zek-cli (an older build, for a before/after figure); BENCH_LIMIT_S
# kills a command that is still running after that many seconds (an older build may not end).
# The lap timer answers on port 80: the run re-enters itself in a private network namespace
# (unshare -n, as root) so that the port is free and nothing leaves the machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
if [ -z "${ZEK_BENCH_IN_NETNS:-}" ]; then
  exec unshare -n env ZEK_BENCH_IN_NETNS=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' \
    "$0" "$BUILD"
fi
CLI=${ZEK_CLI:-$PWD/$BUILD/cli/zek-cli}
SIM=$PWD/$BUILD/sim/zek-dashsim
IP=127.0.196.10
LIMIT=${BENCH_LIMIT_S:-0}
[ -x "$CLI" ] && [ -x "$SIM" ] || { echo "build first: zek-cli and zek-dashsim"; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (GNU time)"; exit 1; }

# name | session fields | faults
peers=(
  'normal|"laps_ms": [61234, 60987]|'
  'listed 64 B, streams 1.5 GiB (Content-Length)|"listed_size": 64|"body_overrun_bytes": 1610612736'
  'listed 64 B, streams 1.5 GiB (chunked)|"listed_size": 64|"body_overrun_bytes": 1610612736, "no_content_length": true'
  'identity: one byte every 1 s|"laps_ms": [61234]|"info_byte_interval_ms": 1000'
  'file list: one byte every 3 s|"laps_ms": [61234]|"filelist_byte_interval_ms": 3000'
  'file body: one byte every 3 s|"laps_ms": [61234]|"body_byte_interval_ms": 3000'
  'file body: 300 KB at 20 KB/s, never stalls|"laps_ms": [61234], "filler_bytes": 300000|"body_bytes_per_second": 20000'
)

printf '%-48s %-8s %-13s %-15s %s\n' peer wall_s peak_rss_MiB largest_file_B outcome
for peer in "${peers[@]}"; do
  IFS='|' read -r name session faults <<<"$peer"
  home=$(mktemp -d)
  mkdir -p "$home/.zek" "$home/out"
  printf '{"output_dir": "%s/out"}\n' "$home" >"$home/.zek/config.json"
  cat >"$home/scenario.json" <<JSON
{"laptimers": [{"ip": "$IP", "http_port": 80, "mdns": false,
  "sessions": [{"driver": "Ann", $session}], "faults": {$faults}}]}
JSON
  "$SIM" --scenario "$home/scenario.json" >"$home/sim.log" 2>&1 &
  sim_pid=$!
  until grep -q 'running' "$home/sim.log" 2>/dev/null; do sleep 0.05; done
  limit=()
  [ "$LIMIT" -gt 0 ] && limit=(timeout -s KILL "$LIMIT")
  (cd "$home" && HOME=$home /usr/bin/time -f '%e %M' -o "$home/time.txt" \
     "${limit[@]}" "$CLI" download --type unigo "$IP" >"$home/cli.log" 2>&1) || true
  kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true
  read -r wall rss_kib < <(tail -n 1 "$home/time.txt")  # after "Command exited with ..."
  largest=$(find "$home/out" -type f -printf '%s\n' | sort -n | tail -n 1)
  printf '%-48s %-8s %-13s %-15s %s\n' "$name" "$wall" "$((rss_kib / 1024))" "${largest:-0}" \
    "$( (grep -v '^\s*$' "$home/cli.log" || echo '(killed, no output)') | tail -n 1)"
  rm -rf "$home"
done
