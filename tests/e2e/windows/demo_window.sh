#!/usr/bin/env bash
# The window's demo on Windows' own platform plugin (under Wine, on the X server
# scripts/test-windows.sh starts): the window program with its driver linked in
# (tests/ui/window/demo_drive.cpp) runs `--demo`, presses Download All, and must file every
# session of the simulated paddock (three dashes' four each and the lap timer's one) under
# ./demo-downloads; its picture of the window is kept as $2 (docs/screenshots/windows_demo.png
# is one, looked at by eye).
#   demo_window.sh <cross build folder> <picture to write>
set -u
build=$1
shot=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
exe=$build/tests/ui/window/zek-demo-driven.exe
[ -f "$exe" ] || fail "$exe is not built"
[ -n "${DISPLAY:-}" ] || fail "no X display for the windows platform"

# Wine's Z: drive is the Unix root. The output goes to a file, not a pipe: the Wine processes
# that serve the windows platform (its desktop) inherit it and outlive the program. Wine's heap
# checks are on: a free of freed memory is a complaint in the output even when the run gets
# through (ten transfer threads and the window thread share the heap here).
(cd "$work" && WINEDEBUG=-all,warn+heap WINEQT_QPA_PLATFORM=windows ZEK_NO_SPLASH=1 \
   ZEK_DRIVE_SHOT="Z:$work/shot.png" timeout 240 wine "$exe" --demo >"$work/run.raw" 2>&1)
tr -d '\r' <"$work/run.raw" >"$work/run.log"
grep '^drive: ' "$work/run.log"
if grep -a -q -E '(warn|err):heap:|Unhandled page fault' "$work/run.log"; then
  grep -a -m 5 -E '(warn|err):heap:|Unhandled page fault' "$work/run.log"
  fail "the program freed memory twice or read freed memory (Wine's heap checks)"
fi
grep -q '^drive: filed 13 session(s)' "$work/run.log" || { tail -n 30 "$work/run.log"; fail "not every session was filed"; }
xrk=$(find "$work/demo-downloads" -name '*.xrk' | wc -l)
uni=$(find "$work/demo-downloads" -name '*.uni' | wc -l)
[ "$xrk" -eq 12 ] && [ "$uni" -eq 1 ] || fail "filed $xrk .xrk and $uni .uni (want 12 and 1)"
[ -s "$work/shot.png" ] || fail "no picture of the window"
cp "$work/shot.png" "$shot"
echo "PASS: the demo on the windows platform filed 12 dash sessions and the lap timer's one; picture in $shot"
