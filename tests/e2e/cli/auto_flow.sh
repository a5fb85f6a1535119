#!/usr/bin/env bash
# zek-cli auto, meta and vehicle against zek-dashsim with Setup records: one auto cycle files
# every session and a second saves nothing; a settings edit changes only the given fields; an
# edit for a dash that is away is queued and written by the next auto cycle that lists it.
set -u
cli=$1
dashsim=$2
. "$(dirname "$0")/e2e_common.sh"

stop_sim() { kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=; }

start_sim --dashes 2 --base 127.0.60.10 --sessions 2 --session-size 60000
"$cli" config set output_dir "\"$home/out\"" >/dev/null || fail "config output_dir"
"$cli" config set setup_devices '[
  {"ip": "127.0.60.10", "device_type": "mychron", "device_name": "Kart 1", "driver_name": "Driver 1"},
  {"ip": "127.0.60.11", "device_type": "mychron", "device_name": "Kart 2", "driver_name": "Driver 2"}]' \
  >/dev/null || fail "config setup"

run auto --cycles 1 --interval 0.5
[ $rc -eq 0 ] || fail "first auto run exits $rc"
grep -q "Auto cycle #1" "$home/last" || fail "cycle header"
grep -q "Auto: downloading a_0001.xrz from 127.0.60.10" "$home/last" || fail "transfer start line"
grep -q "^✓ \[127.0.60.11\] a_0002.xrz saved to $home/out/" "$home/last" || fail "transfer end line"
grep -q "^1 cycle(s), 4 saved, 0 failed." "$home/last" || fail "first run summary"
[ "$(find "$home/out" -name '*.xrk' | wc -l)" -eq 4 ] || fail "four .xrk files"
"$cli" history | grep -q "4 session(s) in the history." || fail "history count"
# --interval is for the run only.
grep -q '"auto_interval": 0.5' "$home/.zek/config.json" && fail "--interval was saved"

run auto --cycles 1 --interval 0
[ $rc -eq 2 ] || fail "an interval of 0 minutes is a usage error ($rc)"
run auto --cycles 1
[ $rc -eq 0 ] || fail "second auto run exits $rc"
grep -q "Auto: nothing new across 2 device(s)." "$home/last" || fail "second run finds nothing new"
grep -q "^1 cycle(s), 0 saved, 0 failed." "$home/last" || fail "second run summary"
[ "$(find "$home/out" -type f | wc -l)" -eq 4 ] || fail "second run wrote files"

"$cli" auto --cycles 1 --json 2>/dev/null >"$home/auto.json" || fail "auto --json exits $?"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))
assert (d["cycles"], d["saved"], d["failed"], d["unrecorded"]) == (1, 0, 0, 0), d' "$home/auto.json" \
  || fail "auto --json counts"

# A partial write: the given fields change, the others stay. (A dash reports its names live;
# the other fields only as recorded with its last session.)
run meta set 127.0.60.11 pilota=Zoe "campionato=Winter Cup"
[ $rc -eq 0 ] || fail "meta set exits $rc"
grep -q "Settings updated (campionato=Winter Cup, pilota=Zoe)." "$home/last" || fail "meta set line"
run meta get 127.0.60.11 --json
[ $rc -eq 0 ] || fail "meta get exits $rc"
grep -q '"pilota": "Zoe"' "$home/last" || fail "driver changed"
grep -q '"device": "Kart 2"' "$home/last" || fail "device name kept"
for key in device pilota veicolo campionato venue_type desired_racem vehicle_type; do
  grep -q "\"$key\": " "$home/last" || fail "meta get --json lacks $key"
done
run meta get 127.0.60.11
grep -qE "^pilota +Zoe$" "$home/last" || fail "meta get text"

# Usage errors name the valid keys; nothing is sent.
for bad in "colour=red" "pilota" "pilota= "; do
  run meta set 127.0.60.11 "$bad"
  [ $rc -eq 2 ] || fail "meta set '$bad' exits $rc"
done
run meta set 127.0.60.11 colour=red
grep -q "device, pilota, veicolo, campionato, venue_type, desired_racem, vehicle_type" "$home/last" || fail "valid keys named"
# A dash stores plain ASCII only: refused before anything is sent or queued.
for bad in "pilota=Zoë" "campionato=a|b"; do
  run meta set 127.0.60.11 "$bad"
  [ $rc -eq 2 ] || fail "meta set '$bad' exits $rc"
done
grep -q "campionato: .* cannot be stored on a dash" "$home/last" || fail "ASCII rule named"
run vehicle 127.0.60.11 "12T é"
[ $rc -eq 2 ] || fail "non-ASCII vehicle exits $rc"
"$cli" config get pending_metadata 2>/dev/null | grep -q "127.0.60.11" && fail "refused edit queued"

# The dash is away: the edit is queued, then written by the next cycle that lists it.
stop_sim
run meta set 127.0.60.10 pilota=Ugo veicolo=Z14
[ $rc -eq 0 ] || fail "queued meta set exits $rc"
grep -q "queued, will be written at its next listing (pilota=Ugo, veicolo=Z14)" "$home/last" || fail "queued line"
"$cli" config get pending_metadata | grep -q '"veicolo": "Z14"' || fail "edit in the queue"
"$cli" vehicle 127.0.60.10 Z15 --json 2>/dev/null >"$home/vehicle.json" || fail "queued vehicle exits $?"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))
assert (d["vehicle"], d["written"], d["queued"]) == ("Z15", False, True), d' "$home/vehicle.json" \
  || fail "vehicle --json"
"$cli" config get pending_metadata | grep -q '"veicolo": "Z15"' || fail "latest vehicle queued"

start_sim --dashes 2 --base 127.0.60.10 --sessions 2 --session-size 60000
run auto --cycles 1
[ $rc -eq 0 ] || fail "auto after the dash came back exits $rc"
grep -q "127.0.60.10\] Applied queued edit (pilota=Ugo, veicolo=Z15)." "$home/last" || fail "queued edit applied"
"$cli" config get pending_metadata 2>/dev/null | grep -q "127.0.60.10" && fail "queue not emptied"
run meta get 127.0.60.10
grep -qE "^pilota +Ugo$" "$home/last" || fail "queued driver written to the dash"
grep -qE "^device +Kart 1$" "$home/last" || fail "device name kept by the queued edit"
# Change vehicle is for MyChron dashes only.
"$cli" config set setup_devices '[{"ip": "127.0.60.50", "device_type": "unigo", "device_name": "UNIGO ONE", "driver_name": "Nina"}]' \
  >/dev/null || fail "config setup with a lap timer"
run vehicle 127.0.60.50 "Z 14"
[ $rc -eq 1 ] || fail "vehicle on a lap timer exits $rc"
grep -q "Change vehicle is available for Mychron dashes only" "$home/last" || fail "vehicle refusal"
echo "zek-cli auto flow ok"
