#!/usr/bin/env bash
# zek-cli scan and auto against zek-dashsim with forged discovery replies: a host inside the
# subnet answers the probes with a Setup dash's MAC and another outside it sends that reply
# unasked all the time. Neither moves the Setup record while the dash answers at its address
# (nor renames it from the forger's listing); when the dash really moves, the scan follows it.
set -u
cli=$1
dashsim=$2
. "$(dirname "$0")/e2e_common.sh"

stop_sim() { kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=; }
mac=02:5A:45:4B:46:15
forgers='{"address": "127.0.70.77", "mac": "'$mac'", "settings": {"device": "Evil", "pilota": "Mallory"},
   "generate_sessions": {"count": 1, "size": 20000, "seed": 9}},
  {"address": "127.0.71.5", "mac": "'$mac'", "settings": {"device": "Evil", "pilota": "Mallory"},
   "faults": {"no_udp_answer": true, "udp_unsolicited_to": "127.0.0.1"}}'
cat >"$home/forged.json" <<JSON
{"dashes": [
  {"address": "127.0.70.21", "mac": "$mac", "settings": {"device": "Kart 7", "pilota": "Ann"},
   "generate_sessions": {"count": 1, "size": 20000, "seed": 7}},
  $forgers
]}
JSON
start_sim --scenario "$home/forged.json"

"$cli" config set output_dir "\"$home/out\"" >/dev/null || fail "config output_dir"
"$cli" config set subnet '"127.0.70.0/24"' >/dev/null || fail "config subnet"
# The second Setup dash is away, so every scan and cycle also runs the rescue sweep.
"$cli" config set setup_devices '[
  {"ip": "127.0.70.21", "mac": "'$mac'", "device_type": "mychron", "device_name": "Kart 7", "driver_name": "Ann"},
  {"ip": "127.0.70.30", "mac": "02:5A:45:4B:46:1E", "device_type": "mychron", "device_name": "Kart 8", "driver_name": "Bea"}]' \
  >/dev/null || fail "config setup"
setup_first() {
  "$cli" config get setup_devices | python3 -c 'import json,sys; r=json.load(sys.stdin)[0]
print(r["ip"], r["driver_name"], r["device_name"])'
}

run scan
[ $rc -eq 0 ] || fail "scan exits $rc"
grep -q "^127.0.70.21  mychron  Ann / Kart 7" "$home/last" || fail "the real dash listed"
grep -q "moved" "$home/last" && fail "a forged reply moved the record"
grep -q "Mallory" "$home/last" && fail "the forger was listed"
[ "$(setup_first)" = "127.0.70.21 Ann Kart 7" ] || fail "record after scan: $(setup_first)"

# Auto mode runs the heartbeat as well, which hears the forgers between its cycles.
run auto --cycles 1 --interval 0.5
[ $rc -eq 0 ] || fail "auto exits $rc"
grep -q "Mallory" "$home/last" && fail "auto listed the forger"
[ "$(setup_first)" = "127.0.70.21 Ann Kart 7" ] || fail "record after auto: $(setup_first)"
[ "$(find "$home/out" -name '*.xrk' | wc -l)" -eq 1 ] || fail "auto filed the real dash's session only"

# The dash really moves (the forger inside the subnet is gone, the one outside carries on).
stop_sim
cat >"$home/moved.json" <<JSON
{"dashes": [
  {"address": "127.0.70.22", "mac": "$mac", "settings": {"device": "Kart 7", "pilota": "Ann"},
   "generate_sessions": {"count": 1, "size": 20000, "seed": 7}},
  {"address": "127.0.71.5", "mac": "$mac", "settings": {"device": "Evil", "pilota": "Mallory"},
   "faults": {"no_udp_answer": true, "udp_unsolicited_to": "127.0.0.1"}}
]}
JSON
start_sim --scenario "$home/moved.json"
run scan
[ $rc -eq 0 ] || fail "scan after the move exits $rc"
grep -q "moved 127.0.70.21 → 127.0.70.22 (same dash, new IP — setup updated)" "$home/last" || fail "move line"
[ "$(setup_first)" = "127.0.70.22 Ann Kart 7" ] || fail "record after the move: $(setup_first)"
echo "forged discovery replies ok"
