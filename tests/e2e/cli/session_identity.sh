#!/usr/bin/env bash
# Sessions are told apart by more than their names: a dash numbers its sessions a_0001.xrz,
# a_0002.xrz, ... again after a format, every dash uses the same names, and two dashes may swap
# addresses. The new sessions of a formatted dash and the sessions of a dash at an address
# another dash used are downloaded; nothing already filed is fetched again or overwritten.
set -u
cli=$1
dashsim=$2
. "$(dirname "$0")/e2e_common.sh"

# scenario FILE DASH...: each DASH is "address serial size1 date1 hour1 size2 date2 hour2".
scenario() {
  local file=$1
  shift
  python3 - "$file" "$@" <<'PY'
import json, sys
dashes = []
for spec in sys.argv[2:]:
    a, serial, s1, d1, h1, s2, d2, h2 = spec.split()
    dashes.append({"address": a, "serial": serial,
                   "settings": {"device": "Kart " + serial, "pilota": "Driver " + serial},
                   "sessions": [{"name": "a_0002.xrz", "size": int(s2), "date": d2, "hour": h2},
                                {"name": "a_0001.xrz", "size": int(s1), "date": d1, "hour": h1}]})
json.dump({"dashes": dashes}, open(sys.argv[1], "w"))
PY
}
restart_sim() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; fi
  start_sim --scenario "$1"
}
xrk_count() { find "$home/out" -name '*.xrk' | wc -l; }
"$cli" config set output_dir "\"$home/out\"" >/dev/null || fail "config output_dir"

# ---- A formatted dash -------------------------------------------------------------------
scenario "$home/before.json" "127.0.63.10 5001 30000 01/06/2024 10:15:00 26000 01/06/2024 11:40:00"
restart_sim "$home/before.json"
run download 127.0.63.10
grep -q "2 saved, 0 already downloaded, 0 failed." "$home/last" || fail "first sessions saved"
run download 127.0.63.10
grep -q "0 saved, 2 already downloaded, 0 failed." "$home/last" || fail "first sessions again"

# Formatted, two new sessions recorded: the same names, new dates and sizes.
scenario "$home/after.json" "127.0.63.10 5001 41000 08/06/2024 9:30:00 37000 08/06/2024 10:45:00"
restart_sim "$home/after.json"
run list 127.0.63.10
[ "$(grep -c '  new$' "$home/last")" -eq 2 ] || fail "list shows the new sessions as new"
run format 127.0.63.10
grep -q "2 session(s), 2 not downloaded" "$home/last" || fail "format preview counts them"
run download 127.0.63.10
[ $rc -eq 0 ] || fail "download after the format exits $rc"
grep -q "2 saved, 0 already downloaded, 0 failed." "$home/last" || fail "new sessions of the formatted dash"
[ "$(xrk_count)" -eq 4 ] || fail "every session of both lives is filed"
run download 127.0.63.10
grep -q "0 saved, 2 already downloaded, 0 failed." "$home/last" || fail "nothing fetched again"
"$cli" history | grep -q "4 session(s) in the history." || fail "history keeps all four"
run check
[ $rc -eq 0 ] || fail "check after the format exits $rc"
# A first-life file deleted by hand: the dash now lists another session of that name, which is
# not the one missing, so check --fetch leaves it missing rather than filing the wrong one.
gone=$(find "$home/out" -name '*_240601_1015_0001.xrk' | head -1)
[ -n "$gone" ] || fail "first-life file of a_0001.xrz"
rm -f "$gone"
run check --fetch
[ $rc -eq 1 ] || fail "check --fetch of a session no longer on the dash exits $rc"
grep -q "^missing   127.0.63.10  a_0001.xrz  (filed as $gone)  — not on dash" "$home/last" || fail "not on dash line"
[ "$(xrk_count)" -eq 3 ] || fail "check --fetch filed another session"

# ---- Two dashes swap addresses ----------------------------------------------------------
# Alike dashes: the same names, sizes and times; only their serials tell them apart. And a
# second pair of sessions whose times differ.
rm -rf "$home/out"
rm -f "$home/.zek/download_history.json"
scenario "$home/pair.json" \
  "127.0.63.20 6001 30000 01/06/2024 10:15:00 26000 02/06/2024 11:40:00" \
  "127.0.63.21 6002 30000 01/06/2024 10:15:00 28000 03/06/2024 14:05:00"
restart_sim "$home/pair.json"
run download 127.0.63.20 127.0.63.21
grep -q "4 saved, 0 already downloaded, 0 failed." "$home/last" || fail "both dashes saved"
scenario "$home/swapped.json" \
  "127.0.63.21 6001 30000 01/06/2024 10:15:00 26000 02/06/2024 11:40:00" \
  "127.0.63.20 6002 30000 01/06/2024 10:15:00 28000 03/06/2024 14:05:00"
restart_sim "$home/swapped.json"
run download 127.0.63.20 127.0.63.21
[ $rc -eq 0 ] || fail "download after the swap exits $rc"
grep -q "4 saved, 0 already downloaded, 0 failed." "$home/last" || fail "swapped dashes' sessions downloaded"
[ "$(xrk_count)" -eq 8 ] || fail "no filed session overwritten"
run download 127.0.63.20 127.0.63.21
grep -q "0 saved, 4 already downloaded, 0 failed." "$home/last" || fail "nothing fetched again after the swap"
echo "zek-cli session identity flow ok"
