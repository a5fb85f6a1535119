#!/usr/bin/env bash
# zek-cli watch against zek-dashsim: a Setup dash is heard for the first time and goes online,
# then goes offline once the simulator stops answering; the command ends cleanly.
set -u
cli=$1
dashsim=$2
. "$(dirname "$0")/e2e_common.sh"

start_sim --dashes 1 --base 127.0.11.21 --sessions 1 --session-size 20000
"$cli" config set setup_devices '[{"ip": "127.0.11.21", "device_type": "mychron", "device_name": "Kart 1", "driver_name": "Ann"}]' >/dev/null || fail "config setup"
"$cli" config set presence_interval_s 1 >/dev/null || fail "config interval"
"$cli" config set presence_offline_after_misses 1 >/dev/null || fail "config misses"

"$cli" watch --for 8 >"$home/last" 2>&1 &
watch_pid=$!
for _ in $(seq 1 60); do
  grep -q "127.0.11.21  online" "$home/last" && break
  sleep 0.1
done
grep -q "127.0.11.21  first seen  Kart 1" "$home/last" || fail "first-seen line"
grep -q "127.0.11.21  online  Kart 1  \[Online\]" "$home/last" || fail "online line"

kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
wait "$watch_pid"
rc=$?
[ $rc -eq 0 ] || fail "watch exits $rc"
grep -q "127.0.11.21  offline  Kart 1  \[Offline\]" "$home/last" || fail "offline line"
grep -q "Stopped watching." "$home/last" || fail "clean stop"

# Ctrl-C ends it early and cleanly.
"$cli" watch >"$home/last" 2>&1 &
watch_pid=$!
for _ in $(seq 1 50); do grep -q "Ctrl-C stops" "$home/last" && break; sleep 0.1; done
kill -INT "$watch_pid"
wait "$watch_pid"
rc=$?
[ $rc -eq 0 ] || fail "watch after SIGINT exits $rc"
grep -q "Stopped watching." "$home/last" || fail "clean stop on SIGINT"
echo "zek-cli watch ok"
