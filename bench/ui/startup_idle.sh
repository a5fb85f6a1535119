#!/usr/bin/env bash
# Start-up time of zek to its first painted main window, and its idle memory and CPU.
# Runs the built program on the offscreen platform without the splash, each run in a fresh
# temporary home, and reads the program's own start-up log for the paint.
#   bash bench/ui/startup_idle.sh [runs] [idle seconds]
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${1:-5}
IDLE_S=${2:-10}
ZEK=${ZEK:-./build/app/zek}
[ -x "$ZEK" ] || { echo "build first: bash scripts/build.sh"; exit 1; }
HZ=$(getconf CLK_TCK)

now_ms() { date +%s%3N; }
ms_of() {  # HH:MM:SS.mmm -> milliseconds since midnight
  IFS=':.' read -r h m s ms <<<"$1"
  echo $(( (10#$h * 3600 + 10#$m * 60 + 10#$s) * 1000 + 10#$ms ))
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

launch_total=0; inside_total=0
for i in $(seq 1 "$RUNS"); do
  home=$(mktemp -d)
  start=$(now_ms)
  HOME=$home QT_QPA_PLATFORM=offscreen ZEK_NO_SPLASH=1 "$ZEK" >/dev/null 2>&1 &
  pid=$!
  log=$home/.zek/logs/startup.log
  until grep -q '| main window painted' "$log" 2>/dev/null; do sleep 0.005; done
  painted=$(now_ms)
  first=$(ms_of "$(sed -n 4p "$log" | cut -d' ' -f1)")
  paint=$(ms_of "$(grep '| main window painted' "$log" | cut -d' ' -f1)")
  launch_total=$(( launch_total + painted - start ))
  inside_total=$(( inside_total + paint - first ))
  if [ "$i" -eq "$RUNS" ]; then
    sleep 2  # let the first actions and timers run out
    rss_kb=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
    t0=$(cpu_ticks "$pid")
    sleep "$IDLE_S"
    t1=$(cpu_ticks "$pid")
  fi
  kill "$pid"; wait "$pid" 2>/dev/null || true
  rm -rf "$home"
done

echo "runs: $RUNS"
echo "launch to first paint (wall, incl. process start): $(( launch_total / RUNS )) ms"
echo "main() entered to first paint (start-up log):    $(( inside_total / RUNS )) ms"
echo "idle resident memory: $(( rss_kb / 1024 )) MiB"
awk -v d="$(( t1 - t0 ))" -v hz="$HZ" -v s="$IDLE_S" \
  'BEGIN { printf "idle CPU over %d s: %.2f %% of one core (%d ticks)\n", s, 100 * d / hz / s, d }'
