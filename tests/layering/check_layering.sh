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

# The front ends reach the engine through collect/. From engine/ they include only the value
# types and helpers they show or hand on:
#   protocol/records.h      the devices and sessions they display
#   support/log_event.h     the engine's log events, which they turn into words and colours
#   support/text.h          text helpers (trim, printable, join)
#   store/names.h           the file- and path-name helpers a table or dialog shows
#   store/settings.h        the typed settings (keys, defaults, checks) a form reads and writes
#   store/setup_device.h    one Setup record, as the dialogs and zek-cli edit it
#   support/timings.h       the timing knobs the window's options hand to the engine (tests
#                           shorten them)
front_end_engine='engine/(protocol/records|support/log_event|support/text|store/names|store/settings|store/setup_device|support/timings)\.h'
# No file has an exception: a command or a pane that needs more of the engine gets a verb in
# collect/ (the zek-cli commands' are collect/engine_session, presence_watch, network_survey,
# address_ping, history_listing, session_files and demo_engine).
beyond=$(grep -rnE '^\s*#\s*include\s*"engine/' ui cli 2>/dev/null | grep -vE "\"$front_end_engine\"")
if [ -n "$beyond" ]; then
  echo "ui/ and cli/ include from engine/ only the allowed headers (collect/ is the door):"
  echo "$beyond"; status=1
fi
check sim mychron engine unigo collect cli app ui
# The window and the CLI change the configuration through collect/, never as a raw object.
raw_edit=$(grep -rnE '^\s*#\s*include\s*"engine/store/config_edit\.h"' ui cli app 2>/dev/null)
if [ -n "$raw_edit" ]; then
  echo "front ends must not edit the configuration object (use collect/):"; echo "$raw_edit"
  status=1
fi
# Below the front ends nothing is styled for a terminal: the engine and the family modules say
# what happened as log events, and the front ends' renderer adds the colours.
styled=$(grep -rnE '\\x1b|\\033|\\u001b' platform mychron engine unigo 2>/dev/null)
if [ -n "$styled" ]; then
  echo "terminal escape sequences below the front ends (emit log events instead):"; echo "$styled"
  status=1
fi
[ $status -eq 0 ] && echo "layering ok"
exit $status
