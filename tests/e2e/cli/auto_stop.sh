#!/usr/bin/env bash
# zek-cli auto stopped with Ctrl-C (SIGINT) in the middle of a slow transfer: it exits 0 at
# once, leaves no partial or unconverted file behind and records nothing for the cut session.
set -u
cli=$1
dashsim=$2
. "$(dirname "$0")/e2e_common.sh"

cat >"$home/scenario.json" <<'JSON'
{"dashes": [
  {"address": "127.0.61.10", "settings": {"device": "Kart 1", "pilota": "Ann"},
   "generate_sessions": {"count": 1, "size": 3000000, "seed": 3},
   "faults": {"bytes_per_second": 150000}}
]}
JSON
start_sim --scenario "$home/scenario.json"
"$cli" config set output_dir "\"$home/out\"" >/dev/null || fail "config output_dir"
"$cli" config set setup_devices '[{"ip": "127.0.61.10", "device_type": "mychron", "device_name": "Kart 1", "driver_name": "Ann"}]' >/dev/null || fail "config setup"

"$cli" auto >"$home/last" 2>&1 &
auto_pid=$!
for _ in $(seq 1 200); do
  grep -q "Auto: downloading" "$home/last" && break
  kill -0 "$auto_pid" 2>/dev/null || fail "auto ended before the transfer"
  sleep 0.1
done
grep -q "Auto: downloading" "$home/last" || fail "transfer did not start"
sleep 1  # well inside the 20 s transfer
kill -INT "$auto_pid"
for _ in $(seq 1 100); do
  kill -0 "$auto_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$auto_pid" 2>/dev/null; then kill -KILL "$auto_pid"; fail "auto did not stop within 10 s"; fi
wait "$auto_pid"
rc=$?
[ $rc -eq 0 ] || fail "stopped auto exits $rc"
grep -q "Auto mode stopped" "$home/last" || fail "stop line"
grep -q "0 saved, 0 failed." "$home/last" || fail "a stop is not a failure"
left=$(find "$home" -name '*.part' -o -name '*.tmp' -o -name '*.xrz' -o -name '*.xrk')
[ -z "$left" ] || fail "files left behind: $left"
"$cli" history | grep -q "a_0001" && fail "the cut session is in the history"
echo "zek-cli auto stop ok"
