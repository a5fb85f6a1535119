#!/usr/bin/env bash
# zek-cli auto stopped with Ctrl-C (SIGINT) in the middle of a slow transfer: it exits 0 at
# once, leaves no partial or unconverted file behind and records nothing for the cut session.
# A run whose session keeps failing exits 1.
set -u
cli=$1
dashsim=$2
. "$(dirname "$0")/e2e_common.sh"

cat >"$home/scenario.json" <<'JSON'
{"dashes": [
  {"address": "127.0.61.10", "settings": {"device": "Kart 1", "pilota": "Ann"},
   "generate_sessions": {"count": 1, "size": 3000000, "seed": 3},
   "faults": {"bytes_per_second": 150000}},
  {"address": "127.0.61.11", "settings": {"device": "Kart 2", "pilota": "Bo"},
   "generate_sessions": {"count": 1, "size": 200000, "seed": 4},
   "faults": {"drop_after_bytes": 100000}}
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

# Every attempt is cut off: the run ends after its cycle, says so, and exits 1.
"$cli" config set setup_devices '[{"ip": "127.0.61.11", "device_type": "mychron", "device_name": "Kart 2", "driver_name": "Bo"}]' >/dev/null || fail "config setup 2"
run auto --cycles 1
[ $rc -eq 1 ] || fail "auto with a failing session exits $rc"
grep -q "^✗ \[127.0.61.11\] a_0001.xrz not saved" "$home/last" || fail "failure line"
grep -q "^1 cycle(s), 0 saved, 1 failed." "$home/last" || fail "failure summary"
[ -z "$(find "$home" -name '*.part' -o -name '*.tmp' -o -name '*.xrz' -o -name '*.xrk')" ] || fail "files left by the failed session"
echo "zek-cli auto stop ok"
