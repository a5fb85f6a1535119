#!/usr/bin/env bash
# zek-cli against zek-dashsim without Setup records: scan, Download All filing every session
# and recording the history, a second run that downloads nothing, one named session again,
# and the failures a user meets (a dash that is not there, a session that is not on the dash).
set -u
cli=$1
dashsim=$2
. "$(dirname "$0")/e2e_common.sh"

start_sim --dashes 2 --base 127.0.6.10 --sessions 2 --session-size 60000
"$cli" config set subnet '"127.0.6.0/24"' >/dev/null || fail "config subnet"
"$cli" config set output_dir "\"$home/out\"" >/dev/null || fail "config output_dir"

run scan
[ $rc -eq 0 ] || fail "scan exits $rc"
grep -q "Found 4 sessions (0.2 MB) across 2 device(s)  •  4 new to download" "$home/last" || fail "scan summary"
grep -q "^127.0.6.10  mychron  Driver 1 / Kart 1  —  2 session(s), 2 new" "$home/last" || fail "scan table"

run download
[ $rc -eq 0 ] || fail "download all exits $rc"
grep -q "4 saved, 0 already downloaded, 0 failed." "$home/last" || fail "download all summary"
[ "$(find "$home/out" -name '*.xrk' | wc -l)" -eq 4 ] || fail "four .xrk files"
# Filed under the track with the driver, best lap, date, time and session number.
ls "$home/out"/*/"Driver 2_"*"_0001.xrk" >/dev/null 2>&1 || fail "file name of Driver 2's first session"
for ip in 127.0.6.10 127.0.6.11; do
  for f in a_0001.xrz a_0002.xrz; do
    "$cli" history --json | grep -A3 "\"$ip\"" | grep -q "$f" || \
      "$cli" history | grep -q "$f" || fail "history of $ip $f"
  done
done
"$cli" history | grep -q "4 session(s) in the history." || fail "history count"

run download
[ $rc -eq 0 ] || fail "second download exits $rc"
grep -q "0 saved, 4 already downloaded, 0 failed." "$home/last" || fail "second run downloads nothing"

run download 127.0.6.10 --file a_0001.xrz
[ $rc -eq 0 ] || fail "named download exits $rc"
grep -q "1 saved, 0 already downloaded, 0 failed." "$home/last" || fail "named session downloaded again"
grep -q "^✓ \[127.0.6.10\] a_0001.xrz saved to " "$home/last" || fail "named session outcome line"
[ "$(find "$home/out" -name '*.xrk' | wc -l)" -eq 4 ] || fail "named download replaced its own file"

run download 127.0.6.10 --file no_such.xrz
[ $rc -eq 1 ] || fail "missing session exits $rc"
grep -q "no_such.xrz: not on the dash" "$home/last" || fail "missing session message"

# One address with no dash beside one with a dash: the good one is still handled.
run download 127.0.6.99 127.0.6.11
[ $rc -eq 1 ] || fail "download with an absent dash exits $rc"
grep -q "\[127.0.6.99\] no sessions listed" "$home/last" || fail "absent dash reported"
grep -q "0 saved, 2 already downloaded, 0 failed." "$home/last" || fail "the other dash still handled"

run ping 127.0.6.10 127.0.6.99
[ $rc -eq 1 ] || fail "ping with an absent address exits $rc"
grep -q "^127.0.6.10  answered (mychron)" "$home/last" || fail "ping answer"
grep -q "^127.0.6.99  no answer" "$home/last" || fail "ping no answer"

run list 127.0.6.11 --json
[ $rc -eq 0 ] || fail "list exits $rc"
grep -q '"listing_ok": true' "$home/last" || fail "list json"

run download --file a_0001.xrz
[ $rc -eq 2 ] || fail "--file without an address is a usage error ($rc)"
# A filed session deleted by hand: the history would keep it from ever coming back. check
# finds it (and a file the history does not know); --fetch downloads it again.
run check
[ $rc -eq 0 ] || fail "check of an intact tree exits $rc"
gone=$(ls "$home/out"/*/"Driver 2_"*"_0001.xrk" | head -1)
rm -f "$gone"
touch "$home/out/stray.xrk"
run check
[ $rc -eq 1 ] || fail "check with a missing session exits $rc"
grep -q "^missing   127.0.6.11  a_0001.xrz  (filed as $gone)  — missing" "$home/last" || fail "missing line"
grep -q "^untracked $home/out/stray.xrk" "$home/last" || fail "untracked line"
run check --fetch
[ $rc -eq 0 ] || fail "check --fetch exits $rc"
grep -q "— fetched" "$home/last" || fail "fetched line"
"$cli" check --json 2>/dev/null >"$home/check.json"; [ $? -eq 0 ] || fail "check after fetch"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))
assert d["missing"] == [] and len(d["untracked"]) == 1, d' "$home/check.json" || fail "check --json"
rm -f "$home/out/stray.xrk"

# A dash without sessions (fresh or just formatted) is a complete listing: nothing to do.
kill "$sim_pid"; wait "$sim_pid" 2>/dev/null
start_sim --dashes 1 --base 127.0.6.30 --sessions 0
run list 127.0.6.30
[ $rc -eq 0 ] || fail "list of an empty dash exits $rc"
run download 127.0.6.30
[ $rc -eq 0 ] || fail "download from an empty dash exits $rc"
grep -q "\[127.0.6.30\] no sessions on the dash — nothing new." "$home/last" || fail "empty dash line"
grep -q "0 saved, 0 already downloaded, 0 failed." "$home/last" || fail "empty dash summary"

# Long session label and track: the file name is shortened so that it and its partial file
# fit the file system, it keeps its session number, and the session is saved.
kill "$sim_pid"; wait "$sim_pid" 2>/dev/null
start_sim --dashes 1 --base 127.0.6.40 --sessions 1 --session-size 20000
long=$(printf 'L%.0s' $(seq 1 150))
"$cli" config set session_name "\"Endurance $long\"" >/dev/null || fail "config session_name"
"$cli" config set track "\"Circuit $long\"" >/dev/null || fail "config track"
run download 127.0.6.40
[ $rc -eq 0 ] || fail "download with long texts exits $rc"
grep -q "1 saved, 0 already downloaded, 0 failed." "$home/last" || fail "long-named session saved"
grep -q "File name shortened to fit the file system's limit" "$home/last" || fail "shortening reported"
saved=$(find "$home/out" -name 'Driver 1_*Endurance*_0001.xrk' | head -1)
[ -n "$saved" ] || fail "long-named session file"
name=$(basename "$saved")
[ $(( ${#name} + 5 )) -le 255 ] || fail "name and partial name within 255 bytes: $name"
echo "zek-cli download flow ok"
