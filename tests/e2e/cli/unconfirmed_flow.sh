#!/usr/bin/env bash
# zek-cli against dashes that do not confirm a change: an edit the dash hung up on is queued,
# never "updated"; a format after which the dash still lists its sessions fails, alone and in
# --all.
set -u
cli=$1
dashsim=$2
. "$(dirname "$0")/e2e_common.sh"

cat >"$home/scenario.json" <<'JSON'
{ "dashes": [
  { "address": "127.0.63.10", "settings": { "device": "Kart 1", "pilota": "Ann" },
    "generate_sessions": { "count": 2, "size": 20000 },
    "faults": { "hang_up_on_edit": true, "format_keeps_sessions": true } },
  { "address": "127.0.63.11", "settings": { "device": "Kart 2", "pilota": "Bea" },
    "generate_sessions": { "count": 2, "size": 20000 } } ] }
JSON
start_sim --scenario "$home/scenario.json"
"$cli" config set output_dir "\"$home/out\"" >/dev/null || fail "config output_dir"

run meta set 127.0.63.10 pilota=Zoe
[ $rc -eq 0 ] || fail "unconfirmed meta set exits $rc"
grep -q "Dash did not confirm the edit (the dash hung up before answering the edit) — not updated; queued, will be written at its next listing (pilota=Zoe)." "$home/last" \
  || fail "unconfirmed meta set line"
grep -q "Settings updated" "$home/last" && fail "unconfirmed edit reported updated"
grep -q '"pilota": "Zoe"' "$home/.zek/config.json" || fail "unconfirmed edit not queued"

run meta set 127.0.63.11 pilota=Zoe
[ $rc -eq 0 ] || fail "meta set exits $rc"
grep -q "Settings updated (pilota=Zoe)." "$home/last" || fail "confirmed meta set line"

run format 127.0.63.10 --yes
[ $rc -eq 1 ] || fail "format that kept the sessions exits $rc"
grep -q "Could not format .* (127.0.63.10): the dash still lists 2 session(s) after the format" \
  "$home/last" || fail "format failure line"
grep -q "Memory wiped" "$home/last" && fail "kept sessions reported wiped"

"$cli" config set setup_devices '[
  {"ip": "127.0.63.10", "device_type": "mychron", "device_name": "Kart 1", "driver_name": "Ann"},
  {"ip": "127.0.63.11", "device_type": "mychron", "device_name": "Kart 2", "driver_name": "Zoe"}]' \
  >/dev/null || fail "config setup"
run format --all --yes
[ $rc -eq 1 ] || fail "format --all with one dash keeping its sessions exits $rc"
grep -q "Formatted 1/2 device(s)." "$home/last" || fail "format all summary"
grep -q "(127.0.63.10): the dash still lists 2 session(s) after the format" "$home/last" \
  || fail "format all error line"
echo "zek-cli unconfirmed flow ok"
