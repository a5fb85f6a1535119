#!/usr/bin/env bash
# zek-cli sheet against zek-dashsim: two dashes' sessions of two days downloaded under one
# session label, then the day sheet of the latest day as a table, as JSON and as CSV, read back
# with a real CSV reader the way a spreadsheet reads it (numbers stay numbers, a driver name
# that looks like a formula is shown as text, a comma in a name stays in its cell).
set -u
cli=$1
dashsim=$2
. "$(dirname "$0")/e2e_common.sh"

cat >"$home/paddock.json" <<'JSON'
{"dashes": [
  {"address": "127.0.13.10", "settings": {"device": "Kart 7", "pilota": "Ann", "veicolo": "OK-J"},
   "sessions": [
     {"size": 30000, "date": "14/06/2024", "hour": "10:00:00", "laps": 12, "best_ms": 61234},
     {"size": 30000, "date": "14/06/2024", "hour": "11:00:00", "laps": 10, "best_ms": 60500},
     {"size": 30000, "date": "14/06/2024", "hour": "12:00:00", "laps": 1, "best_ms": 0},
     {"size": 30000, "date": "13/06/2024", "hour": "16:00:00", "laps": 9, "best_ms": 62000}]},
  {"address": "127.0.13.11", "settings": {"device": "Kart 3", "pilota": "=1+1"},
   "sessions": [
     {"size": 30000, "date": "14/06/2024", "hour": "10:02:00", "laps": 11, "best_ms": 60999},
     {"size": 30000, "date": "14/06/2024", "hour": "11:03:00", "laps": 8, "best_ms": 61000}]}]}
JSON
start_sim --scenario "$home/paddock.json"
"$cli" config set subnet '"127.0.13.0/24"' >/dev/null || fail "config subnet"
"$cli" config set output_dir "\"$home/out\"" >/dev/null || fail "config output_dir"
"$cli" config set hide_empty_sessions false >/dev/null || fail "config hide_empty_sessions"
"$cli" config set championship '"Cup, 2027"' >/dev/null || fail "config championship"
"$cli" config set round '"3"' >/dev/null || fail "config round"
"$cli" config set session_name '"Heat 1"' >/dev/null || fail "config session_name"

run download
[ $rc -eq 0 ] || fail "download exits $rc"
grep -q "6 saved, 0 already downloaded, 0 failed." "$home/last" || fail "download summary"

run sheet
[ $rc -eq 0 ] || fail "sheet exits $rc"
grep -q "^Day sheet 2024-06-14  (Cup, 2027, Round 3)$" "$home/last" || fail "latest day by default"
grep -q "^Ann .*1:00.500\* (10)" "$home/last" || fail "Ann's fastest run marked"
grep -q "Days with sessions: 2024-06-14, 2024-06-13" "$home/last" || fail "days offered"

"$cli" sheet --csv >"$home/sheet.csv" 2>"$home/last" || fail "sheet --csv exits $?"
python3 - "$home/sheet.csv" "$home/out" <<'PY' || fail "CSV as a spreadsheet reads it"
import csv, sys
raw = open(sys.argv[1], "rb").read()
assert raw.startswith(b"\xef\xbb\xbf"), "byte-order mark"
assert b"\r\n" in raw, "CR LF line ends"
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline="")))
assert rows[0] == ["Date", "Championship", "Round", "Track", "Session", "Driver", "Vehicle",
                   "Best lap (s)", "Laps", "Gap (s)", "File"], rows[0]
body = rows[1:]
assert len(body) == 5, body
got = [(r[4], r[5], r[6], r[7], r[8], r[9]) for r in body]
assert got == [("Heat 1", "Ann", "OK-J", "61.234", "12", "0.235"),
               ("Heat 1 (2)", "Ann", "OK-J", "60.500", "10", "0.000"),
               ("Heat 1 (3)", "Ann", "OK-J", "", "1", ""),
               ("Heat 1", "'=1+1", "", "60.999", "11", "0.000"),
               ("Heat 1 (2)", "'=1+1", "", "61.000", "8", "0.500")], got
for r in body:
    assert r[0] == "2024-06-14" and r[1] == "Cup, 2027" and r[2] == "Round 3", r
    for cell in (r[7], r[9]):
        if cell:
            float(cell)  # a number, with a decimal point
    int(r[8])
    assert r[10].startswith(sys.argv[2]) and r[10].endswith(".xrk"), r[10]
PY

"$cli" sheet --json --day 2024-06-13 >"$home/sheet.json" 2>"$home/last" || fail "sheet --json exits $?"
python3 - "$home/sheet.json" <<'PY' || fail "sheet --json of the earlier day"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["day"] == "2024-06-13" and d["days"] == ["2024-06-14", "2024-06-13"], d
assert [c["title"] for c in d["columns"]] == ["Heat 1"], d["columns"]
assert [(x["driver"], x["best_ms"], x["gap_ms"]) for x in d["drivers"]] == [("Ann", 62000, 0)], d
assert d["drivers"][0]["sessions"][0]["laps"] == 9
PY

run sheet --day 14/06/2024
[ $rc -eq 2 ] || fail "a day not in YYYY-MM-DD is a usage error ($rc)"
run sheet --csv --json
[ $rc -eq 2 ] || fail "--csv and --json together are a usage error ($rc)"
run sheet --championship "Other"
[ $rc -eq 0 ] || fail "sheet of a championship without sessions exits $rc"
grep -q "No sessions filed on this day." "$home/last" || fail "an empty sheet says so"
exit 0
