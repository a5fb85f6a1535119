#!/usr/bin/env bash
# zek-cli.exe keeps its per-user state in %APPDATA%\ZEK: settings written by one run are read
# by the next, the history file is found there, and nothing goes to a Unix-style ~/.zek.
# Run by scripts/test-windows.sh with $1 a command that starts zek-cli.exe under Wine.
set -u
cli=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home APPDATA=$home/Roaming
mkdir -p "$APPDATA"
fail() { echo "FAIL: $*"; exit 1; }

"$cli" --version | grep -q "^zek-cli " || fail "--version"
"$cli" config set championship '"Winter Cup"' >/dev/null || fail "config set"
grep -q '"championship": "Winter Cup"' "$APPDATA/ZEK/config.json" || fail "config.json under APPDATA\\ZEK"
[ "$("$cli" config get championship)" = '"Winter Cup"' ] || fail "config read back by the next run"
[ ! -e "$home/.zek" ] || fail "a ~/.zek folder appeared"
ls "$APPDATA/ZEK" | grep -q '\.tmp$' && fail "a temporary file was left"

cat >"$APPDATA/ZEK/download_history.json" <<'JSON'
{"downloaded": {"127.0.1.10": {"a_0001.xrz": {"path": "C:\\out\\a_0001.xrk", "timestamp": "2026-01-01T10:00:00.000000"}}}}
JSON
"$cli" history | grep -q 'a_0001.xrz  →  C:\\out\\a_0001.xrk' || fail "history from APPDATA\\ZEK"
echo "zek-cli.exe state folder ok"
