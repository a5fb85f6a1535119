#!/usr/bin/env bash
# Fails when code outside app/ and ui/ includes a Qt header, or when a lower layer includes
# a higher one (platform < mychron, unigo < engine < collect < cli, collect < ui < app; the
# two family modules never on each other; sim only on platform; only the demo's two mains
# may include sim).
set -u
root=${1:-.}
cd "$root" || exit 2
status=0

qt=$(grep -rnE '^\s*#\s*include\s*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/)' \
       platform mychron engine unigo collect cli sim tests/unit tests/integration tests/e2e 2>/dev/null)
if [ -n "$qt" ]; then
  echo "Qt headers outside app/ and ui/:"; echo "$qt"; status=1
fi

check() {  # check <folder> <forbidden include prefixes...>
  local dir=$1; shift
  for p in "$@"; do
    hits=$(grep -rnE "^\s*#\s*include\s*\"$p/" "$dir" 2>/dev/null)
    if [ -n "$hits" ]; then echo "$dir must not include $p/:"; echo "$hits"; status=1; fi
  done
}
check platform mychron engine unigo collect cli sim app ui
check mychron engine unigo collect cli sim app ui
check unigo mychron engine collect cli sim app ui
check engine collect cli sim app ui
check collect cli sim app ui
check cli app ui
# The window gets paths and hooks from the program; it never reaches into it.
check ui app
# The built-in demo runs the simulator in-process; no other command may.
sim_in_cli=$(grep -rnE '^\s*#\s*include\s*"sim/' cli 2>/dev/null | grep -v '^cli/cmd_demo.cpp:')
if [ -n "$sim_in_cli" ]; then echo "cli must not include sim/:"; echo "$sim_in_cli"; status=1; fi
# The window program's demo runs the same paddock: its main alone may include sim/, the
# window itself never (it gets the demo's engine wiring handed in as a hook).
sim_in_app=$(grep -rnE '^\s*#\s*include\s*"sim/' app 2>/dev/null | grep -v '^app/main.cpp:')
if [ -n "$sim_in_app" ]; then echo "app must not include sim/ outside main.cpp:"; echo "$sim_in_app"; status=1; fi
check ui sim
check sim mychron engine unigo collect cli app ui
# Below the front ends nothing is styled for a terminal: the engine and the family modules say
# what happened as log events, and the front ends' renderer adds the colours.
styled=$(grep -rnE '\\x1b|\\033|\\u001b' platform mychron engine unigo 2>/dev/null)
if [ -n "$styled" ]; then
  echo "terminal escape sequences below the front ends (emit log events instead):"; echo "$styled"
  status=1
fi
[ $status -eq 0 ] && echo "layering ok"
exit $status
