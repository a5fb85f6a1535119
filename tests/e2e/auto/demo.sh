#!/usr/bin/env bash
# zek-cli demo on a fresh machine: exits 0, files every simulated session as a converted
# .xrk (the lap timer's as .uni), and leaves the caller's own state folder alone.
set -u
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
export HOME=$work/home APPDATA=$work/home
cd "$work" || exit 1
fail() { echo "FAIL: $*"; echo "$output"; exit 1; }

output=$("$cli" demo --dashes 3 --sessions 3 2>&1); rc=$?
[ $rc -eq 0 ] || fail "demo exit $rc"
echo "$output" | grep -q "^10 of 10 session(s) filed under $work/demo-downloads" || fail "summary"
xrk=$(find demo-downloads -name '*.xrk' | wc -l)
[ "$xrk" -eq 9 ] || fail "expected 9 .xrk files, found $xrk"
[ "$(find demo-downloads -name '*.xrz' | wc -l)" -eq 0 ] || fail "unconverted .xrz left"
[ "$(find demo-downloads -name '*.part' -o -name '*.tmp' | wc -l)" -eq 0 ] || fail "partial files"
# Every path the demo printed exists.
while read -r p; do [ -f "$p" ] || fail "missing $p"; done < <(echo "$output" | sed -n 's/^  .*  ->  //p')
# The caller's state folder was never used.
[ ! -e "$work/home/.zek" ] || fail "touched the caller's state folder"
echo "demo ok"
