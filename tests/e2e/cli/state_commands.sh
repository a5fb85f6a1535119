#!/usr/bin/env bash
# zek-cli over the per-user state without any dash: config get/set, history, usage errors,
# and the single-instance lock. HOME points at a fresh folder; the real ~/.zek is untouched.
set -u
cli=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home APPDATA=$home
fail() { echo "FAIL: $*"; exit 1; }

"$cli" --version | grep -q "^zek-cli " || fail "--version"

"$cli" config set championship '"Winter Cup"' >/dev/null || fail "config set text"
"$cli" config set auto_interval 2.5 >/dev/null || fail "config set number"
[ "$("$cli" config get championship)" = '"Winter Cup"' ] || fail "config get text"
[ "$("$cli" config get auto_interval)" = '2.5' ] || fail "config get number"
grep -q '"championship": "Winter Cup"' "$home/.zek/config.json" || fail "saved to config.json"

"$cli" config set round WSK 2>/dev/null; [ $? -eq 2 ] || fail "bare text is a usage error"
"$cli" config set auto_interval '"soon"' 2>/dev/null; [ $? -eq 2 ] || fail "wrong kind is refused"
for bad in 0 -3 1e400; do
  "$cli" config set auto_interval "$bad" 2>/dev/null; [ $? -eq 2 ] || fail "auto_interval $bad is refused"
done
[ "$("$cli" config get auto_interval)" = '2.5' ] || fail "refused value not stored"
"$cli" config get no_such_key 2>/dev/null; [ $? -eq 1 ] || fail "missing key exits 1"
"$cli" frobnicate 2>/dev/null; [ $? -eq 2 ] || fail "unknown subcommand exits 2"

# A history written by an earlier run is shown as it stands.
cat >"$home/.zek/download_history.json" <<'JSON'
{"downloaded": {"127.0.1.10": {"a_0001.xrz": {"path": "/out/a_0001.xrk", "timestamp": "2026-01-01T10:00:00.000000"}}}}
JSON
"$cli" history | grep -q "a_0001.xrz  →  /out/a_0001.xrk" || fail "history text"
"$cli" history --json | grep -q '"a_0001.xrz"' || fail "history json"

# Another running copy holds the lock: exit 3 with a message, nothing changed.
exec 9>"$home/.zek/zek.lock"
flock -n 9 || fail "could not take the lock for the test"
echo 999999 >&9
"$cli" config set championship '"Other"' 2>"$home/err"; rc=$?
[ $rc -eq 3 ] || fail "locked run exits $rc, not 3"
grep -q "Another copy" "$home/err" || fail "locked message"
exec 9>&-
[ "$("$cli" config get championship)" = '"Winter Cup"' ] || fail "locked run changed the config"
echo "zek-cli state commands ok"
