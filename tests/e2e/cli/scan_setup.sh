#!/usr/bin/env bash
# zek-cli scan with Setup records against zek-dashsim: a Setup dash that moved is followed by
# its MAC; Setup addresses that stay silent get one sweep of the whole network; and a network
# with nothing on it gets the zero-found explanation and its diagnostic file.
set -u
cli=$1
dashsim=$2
. "$(dirname "$0")/e2e_common.sh"

cat >"$home/scenario.json" <<'JSON'
{"dashes": [
  {"address": "127.0.7.21", "mac": "02:5A:45:4B:07:15", "settings": {"device": "Kart 7", "pilota": "Ann"},
   "generate_sessions": {"count": 1, "size": 20000, "seed": 7}},
  {"address": "127.0.8.21", "settings": {"device": "Kart 8", "pilota": "Bea"},
   "generate_sessions": {"count": 1, "size": 20000, "seed": 8}}
]}
JSON
start_sim --scenario "$home/scenario.json"

# The Setup dash was at .20 yesterday; today it answers at .21.
"$cli" config set subnet '"127.0.7.0/24"' >/dev/null || fail "config subnet"
"$cli" config set setup_devices '[{"ip": "127.0.7.20", "mac": "02:5A:45:4B:07:15", "device_type": "mychron", "device_name": "Kart 7", "driver_name": "Ann"}]' >/dev/null || fail "config setup"
run scan
[ $rc -eq 0 ] || fail "rescue scan exits $rc"
grep -q "Quick ping: 1 setup device(s)..." "$home/last" || fail "quick ping line"
grep -q "moved 127.0.7.20 → 127.0.7.21 (same dash, new IP — setup updated)" "$home/last" || fail "rescue line"
grep -q "^127.0.7.21  mychron  Ann / Kart 7" "$home/last" || fail "rescued dash listed"
"$cli" config get setup_devices | grep -q '"127.0.7.21"' || fail "setup record follows the dash"

# A subnet named on the command line is swept whole, although a Setup list restricts scans.
run scan --subnet 127.0.8.0/24
[ $rc -eq 0 ] || fail "scan --subnet exits $rc"
grep -q "Scanning owned dashes only" "$home/last" && fail "--subnet restricted to the Setup list"
grep -q "^127.0.8.21  mychron  Bea / Kart 8" "$home/last" || fail "dash on the named subnet listed"

# A Setup address where nothing answers and no MAC to follow: one whole-network sweep.
"$cli" config set subnet '"127.0.8.0/24"' >/dev/null
"$cli" config set setup_devices '[{"ip": "127.0.8.20", "device_type": "mychron", "device_name": "Kart 9", "driver_name": "Cem"}]' >/dev/null
run scan
[ $rc -eq 0 ] || fail "fall-back scan exits $rc"
grep -q "None of the 1 address(es) from your Setup devices answered (127.0.8.20) — sweeping the whole network to see what is really there…" "$home/last" || fail "fall-back line"
grep -q "Found 1 dash(es) not in your Setup devices: 127.0.8.21 — using them for this scan." "$home/last" || fail "fall-back found line"
grep -q "^127.0.8.21  " "$home/last" || fail "fall-back dash listed"

# Nothing at all on the network: the reasons, and a diagnostic file to attach.
"$cli" config set subnet '"127.0.9.0/24"' >/dev/null
"$cli" config set setup_devices '[]' >/dev/null
run scan
[ $rc -eq 1 ] || fail "zero-found scan exits $rc"
grep -q "No devices found — see console" "$home/last" || fail "zero-found status"
grep -q "^→ " "$home/last" || fail "zero-found action line"
diag=$(sed -n 's/^Diagnostic saved: \(.*\) — Feedback attaches it if you need help\.$/\1/p' "$home/last")
[ -n "$diag" ] && [ -f "$diag" ] || fail "diagnostic file"
grep -q '"survey"' "$diag" && grep -q '"config"' "$diag" || fail "diagnostic content"
echo "zek-cli scan with Setup ok"
