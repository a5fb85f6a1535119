#!/usr/bin/env bash
# zek-dashsim from flags: one line per dash, a real handshake answer, a clean stop on SIGTERM.
set -u
bin=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# An address block no other test uses.
"$bin" --dashes 2 --base 127.0.252.20 --sessions 2 --session-size 5000 >"$out" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q "running" "$out" && break; sleep 0.05; done
grep -q "^dash      127.0.252.20:2000 " "$out" || { echo "no line for the first dash"; cat "$out"; kill $pid; exit 1; }
grep -q "^dash      127.0.252.21:2000 " "$out" || { echo "no line for the second dash"; cat "$out"; kill $pid; exit 1; }

exec 3<>/dev/tcp/127.0.252.21/2000
printf '\x3c\x68\x53\x54\x43\x50\x08\x00\x00\x00\x00\x3e\x00\x00\x00\x00\x06\x08\x00\x00\x3c\x53\x54\x43\x50\x0e\x00\x3e' >&3
reply=$(timeout 2 head -c 28 <&3 | od -An -tx1 | tr -d ' \n')
exec 3>&-
expected=3c685354435008000000003e00000000060900003c535443500f003e
[ "$reply" = "$expected" ] || { echo "handshake reply $reply"; kill $pid; exit 1; }

kill -TERM $pid
wait $pid; rc=$?
[ $rc -eq 0 ] || { echo "exit status $rc"; cat "$out"; exit 1; }
grep -q "stopped" "$out" || { echo "no stop line"; cat "$out"; exit 1; }
echo "zek-dashsim ok"
