#!/usr/bin/env bash
# The Windows .zip of zek-cli, built from the cross tree ($1) and unpacked into a scratch
# folder: the unpacked zek-cli.exe runs under Wine (its version, and the demo, which discovers
# the simulated dashes over UDP 36002 and files every session, the lap timer's too) and the
# README is beside it.
# Run by scripts/test-windows.sh inside its Wine set-up.
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$build" && cpack -G ZIP -D ZEK_PACKAGE=cli -B "$work/out" >"$work/cpack.log" 2>&1) || {
  tail -n 40 "$work/cpack.log"; fail "cpack"; }
zip=$(find "$work/out" -maxdepth 1 -name 'zek-cli-*-win64.zip' | head -n 1)
[ -n "$zip" ] || { ls -R "$work/out"; fail "no zek-cli-<version>-win64.zip"; }
echo "built $(basename "$zip")"

# CMake's own unpacker: no unzip needed on the machine.
mkdir -p "$work/root"
(cd "$work/root" && cmake -E tar xf "$zip") || fail "unpacking"
dir="$work/root/$(basename "$zip" .zip)"
for f in zek-cli.exe README.md; do
  [ -f "$dir/$f" ] || { (cd "$work/root" && find .); fail "$f is not in the archive's folder"; }
done
[ "$(find "$work/root" -type f | wc -l)" -eq 2 ] || { (cd "$work/root" && find .); fail "other files in the archive"; }

run() { wine "$dir/zek-cli.exe" "$@" 2> >(tr -d '\r' >&2) | tr -d '\r'; }
version=$(run --version)
echo "$version"
[[ "$version" == zek-cli\ * ]] || fail "unexpected --version output"

home="$work/home"
mkdir -p "$home/Roaming" "$home/run"
(cd "$home/run" && HOME="$home" APPDATA="$home/Roaming" run demo >"$work/demo.log" 2>&1) || {
  tail -n 40 "$work/demo.log"; fail "the demo failed"; }
grep -E '13 of 13 session\(s\) filed under' "$work/demo.log" || { tail -n 40 "$work/demo.log"; fail "the demo did not file every session"; }
xrk=$(find "$home/run" -name '*.xrk' | wc -l)
uni=$(find "$home/run" -name '*.uni' | wc -l)
[ "$xrk" -eq 12 ] && [ "$uni" -eq 1 ] || fail "the demo filed $xrk .xrk and $uni .uni (want 12 and 1)"
echo "PASS: the .zip unpacks; zek-cli.exe runs and its demo filed 12 dash sessions and the lap timer's one"
