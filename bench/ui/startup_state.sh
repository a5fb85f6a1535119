#!/usr/bin/env bash
# Launch to first painted window with an empty state folder against one that holds a long
# download history (10,000 sessions) and 20 Setup dashes, measured in the same run. Each run
# starts zek on the offscreen platform without the splash in a fresh temporary home and
# waits for the program's own start-up log to say "main window painted".
#   bash bench/ui/startup_state.sh [runs]        (default 5; medians are reported)
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${1:-5}
ZEK=${ZEK:-./build/app/zek}
[ -x "$ZEK" ] || { echo "build first: bash scripts/build.sh"; exit 1; }

now_ms() { date +%s%3N; }

# A state folder as a team's laptop has it after a season: 20 Setup dashes, 500 sessions
# each in the history.
fill_state() {
  python3 - "$1" <<'PY'
import json, os, sys
state = os.path.join(sys.argv[1], ".zek")
os.makedirs(state, exist_ok=True)
setup = [{"ip": f"10.99.0.{10 + i}", "driver_name": f"Driver {i + 1}",
          "device_name": f"Kart {i + 1}", "device_type": "mychron"} for i in range(20)]
with open(os.path.join(state, "config.json"), "w") as f:
    json.dump({"setup_devices": setup}, f, indent=2)
downloaded = {}
for i in range(20):
    ip = setup[i]["ip"]
    downloaded[ip] = {f"a_{n:04d}.xrz": {"path": f"/data/sessions/Driver_{i}_{n:04d}.xrk",
                                         "timestamp": "2026-06-28T17:00:00.000000"}
                      for n in range(1, 501)}
with open(os.path.join(state, "download_history.json"), "w") as f:
    json.dump({"downloaded": downloaded}, f, indent=2)
PY
}

one_launch() {  # <home> -> prints ms from launch to the first paint
  local home=$1 start pid
  start=$(now_ms)
  HOME=$home QT_QPA_PLATFORM=offscreen ZEK_NO_SPLASH=1 "$ZEK" >/dev/null 2>&1 &
  pid=$!
  until grep -q '| main window painted' "$home/.zek/logs/startup.log" 2>/dev/null; do
    sleep 0.005
  done
  echo $(( $(now_ms) - start ))
  kill "$pid"; wait "$pid" 2>/dev/null || true
}

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

empty=(); filled=()
for i in $(seq 1 "$RUNS"); do
  # Alternated, so load on the machine falls on both alike.
  home=$(mktemp -d); empty+=("$(one_launch "$home")"); rm -rf "$home"
  home=$(mktemp -d); fill_state "$home"; filled+=("$(one_launch "$home")"); rm -rf "$home"
done
e=$(printf '%s\n' "${empty[@]}" | median)
f=$(printf '%s\n' "${filled[@]}" | median)
echo "runs: $RUNS"
echo "empty state folder:                      median ${e} ms  (${empty[*]})"
echo "10,000 history entries, 20 Setup dashes: median ${f} ms  (${filled[*]})"
awk -v e="$e" -v f="$f" 'BEGIN { printf "ratio: %.2f\n", f / e }'
