#!/usr/bin/env bash
# A dash whose name carries terminal escape sequences (window title, clipboard, clear screen):
# zek-cli prints it with those replaced, writes colour only to a terminal, and none there
# either while NO_COLOR is set.
set -u
cli=$1
dashsim=$2
. "$(dirname "$0")/e2e_common.sh"

cat >"$home/scenario.json" <<'JSON'
{"dashes": [
  {"address": "127.0.12.21",
   "settings": {"device": "Kart\u001b]0;owned\u0007\u001b]52;c;cm0gLXJm\u0007\u001b[2J", "pilota": "Ann"},
   "generate_sessions": {"count": 1, "size": 20000, "seed": 12}}
]}
JSON
start_sim --scenario "$home/scenario.json"
"$cli" config set subnet '"127.0.12.0/24"' >/dev/null || fail "config subnet"

no_controls() {  # no_controls FILE WHAT: no ESC, BEL or C1 CSI byte in FILE
  if LC_ALL=C grep -q $'\x1b\|\x07\|\xc2\x9b' "$1"; then fail "$2"; fi
}

# Into a pipe: neither the dash's sequences nor colour codes.
run scan
[ $rc -eq 0 ] || fail "scan exits $rc"
no_controls "$home/last" "control characters from the dash or colour codes in a pipe"
grep -q "^127.0.12.21  mychron  Ann / Kart?]0;owned??]52;c;cm0gLXJm??\[2J  —  1 session(s), 1 new" "$home/last" \
  || fail "the dash's name, its control characters replaced"
run list 127.0.12.21
[ $rc -eq 0 ] || fail "list exits $rc"
no_controls "$home/last" "control characters in list"
grep -q "Ann / Kart?]0;owned" "$home/last" || fail "list shows the name replaced"

# On a terminal: our colours, still none of the dash's sequences; NO_COLOR: no colour at all.
# script(1) gives the command a terminal; without it (no util-linux) that half is skipped.
if ! command -v script >/dev/null; then echo "terminal text: ok (no script(1): terminal half skipped)"; exit 0; fi
script -qec "$cli scan" /dev/null >"$home/tty" 2>&1 </dev/null
grep -q $'\x1b\[92m' "$home/tty" || { cat "$home/tty"; fail "no colour on a terminal"; }
LC_ALL=C grep -q $'\x1b\]\|\x1b\[2J\|\x07' "$home/tty" && { cat "$home/tty"; fail "the dash's sequences reached the terminal"; }
NO_COLOR=1 script -qec "$cli scan" /dev/null >"$home/tty" 2>&1 </dev/null
grep -q "^127.0.12.21  mychron" "$home/tty" || { cat "$home/tty"; fail "scan on a terminal"; }
LC_ALL=C grep -q $'\x1b\[9' "$home/tty" && { cat "$home/tty"; fail "colour despite NO_COLOR"; }
echo "terminal text: ok"
