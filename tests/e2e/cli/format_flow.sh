#!/usr/bin/env bash
# zek-cli format: without --yes nothing is erased and the sessions missing from the download
# history are counted; with --yes the dash is empty; --all skips the Setup dashes that are away.
set -u
cli=$1
dashsim=$2
. "$(dirname "$0")/e2e_common.sh"

start_sim --dashes 2 --base 127.0.62.10 --sessions 3 --session-size 20000
"$cli" config set output_dir "\"$home/out\"" >/dev/null || fail "config output_dir"
"$cli" download 127.0.62.10 --file a_0001.xrz >/dev/null 2>&1 || fail "download one session"

run format 127.0.62.10
[ $rc -eq 2 ] || fail "format without --yes exits $rc"
grep -q "3 session(s), 2 not downloaded" "$home/last" || fail "preview counts"
grep -q "^2 session(s) would be lost for good" "$home/last" || fail "lost line"
grep -q "Run again with --yes" "$home/last" || fail "refusal line"
run list 127.0.62.10
grep -q "^3 session(s)." "$home/last" || fail "refused format erased sessions"

"$cli" format 127.0.62.10 --json 2>/dev/null >"$home/format.json"; [ $? -eq 2 ] || fail "format --json without --yes"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); p=d["preview"]
assert (p["sessions"], p["not_downloaded"], d["formatted"]) == (3, 2, False), d' "$home/format.json" \
  || fail "format --json preview"

run format 127.0.62.10 --yes
[ $rc -eq 0 ] || fail "format --yes exits $rc"
grep -q "Format complete" "$home/last" || fail "format outcome"
run list 127.0.62.10
grep -q "^0 session(s)." "$home/last" || fail "dash not empty after format"

run format
[ $rc -eq 2 ] || fail "format without address or --all exits $rc"
run format 127.0.62.10 --all --yes
[ $rc -eq 2 ] || fail "format with an address and --all exits $rc"

"$cli" config set setup_devices '[
  {"ip": "127.0.62.11", "device_type": "mychron", "device_name": "Kart 2", "driver_name": "Driver 2"},
  {"ip": "127.0.62.99", "device_type": "mychron", "device_name": "Kart 9", "driver_name": "Gone"}]' \
  >/dev/null || fail "config setup"
run format --all
[ $rc -eq 2 ] || fail "format --all without --yes exits $rc"
grep -q "  • Driver 2 (127.0.62.11) — 3 session(s), 3 not downloaded" "$home/last" || fail "online dash listed"
grep -q "Skipped (offline):" "$home/last" || fail "offline heading"
grep -q "  • Gone (127.0.62.99)" "$home/last" || fail "offline dash listed"
run format --all --yes
[ $rc -eq 0 ] || fail "format --all --yes exits $rc"
grep -q "Formatted 1/1 device(s)." "$home/last" || fail "format all summary"
run list 127.0.62.11
grep -q "^0 session(s)." "$home/last" || fail "online Setup dash not emptied"
echo "zek-cli format flow ok"
