#!/usr/bin/env bash
# Runs the Windows build under Wine: every cross-built test binary (the engine's, and the
# window's on Qt's offscreen platform), then zek-cli.exe's end-to-end flows against the native
# Linux zek-dashsim over loopback (TCP sessions, AiM UDP on port 36002, the state folder under
# %APPDATA%), the packages unpacked, installed and run, and zek.exe's demo on the windows
# platform under an X server of its own (Xvfb). Builds what is missing first.
#
# Under Wine: Wine passes no QT_* variable on, but a WINEQT_* one arrives without its WINE
# prefix; QtTest writes nothing to a pipe unless QT_FORCE_STDERR_LOGGING is set; the offscreen
# platform reads its fonts from <program folder>/lib/fonts (cmake/ZekWindowsRuntime.cmake puts
# them there).
#
#   bash scripts/test-windows.sh              # builds everything it runs first
#   bash scripts/test-windows.sh zek-cli ...  # builds only the named targets (then runs every
#                                             # test binary the build folder holds)
#
# Wine runs in a prefix of its own under the build folder, without its .NET and HTML add-ons
# (there is no network to fetch them) and without its debug chatter.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${ZEK_WINDOWS_BUILD:-$ROOT/build-windows}
NATIVE=${ZEK_NATIVE_BUILD:-$ROOT/build}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=$BUILD/wineprefix WINEARCH=win64
export WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1
start=$(date +%s)
failed=()

command -v wine >/dev/null || { echo "test-windows: wine is missing (scripts/install-deps.sh --windows)" >&2; exit 1; }
# ZEK_WINDOWS_NO_BUILD=1: the caller has just run scripts/build-windows.sh (the CI stage times
# the build and the run apart).
if [ "${ZEK_WINDOWS_NO_BUILD:-0}" != 1 ]; then
  bash scripts/build-windows.sh "$@" || exit 1
fi
if [ ! -x "$NATIVE/sim/zek-dashsim" ]; then
  [ -f "$NATIVE/build.ninja" ] || cmake -S . -B "$NATIVE" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEK_WERROR=ON >/dev/null
  cmake --build "$NATIVE" -j "${JOBS:-2}" --target zek-dashsim || exit 1
fi

# One wineserver for the whole run: every test binary starts in a fraction of a second.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test-windows: creating the Wine prefix"
  wine wineboot --init >/dev/null 2>&1
  # Let the set-up's own server finish and write the registry out: a server started during
  # it fills the volatile environment (APPDATA) in again after the deletion below.
  wineserver -w
fi
# An X server for the programs that run on the windows platform (the tests that reach the
# program's windows from outside, the demo): a display number of its own, so runs side by side
# never meet.
xvfb_pid=""
if command -v Xvfb >/dev/null; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  if [ -s "$display_file" ]; then export DISPLAY=":$(head -1 "$display_file")"; fi
  rm -f "$display_file"
fi
trap 'wineserver -k 2>/dev/null; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null' EXIT
# Starts the run's wineserver and readies the prefix. What the registry edits below remove
# lasts as long as the server, so every start repeats them.
serve_wine() {
  wineserver -p
  # The windows platform's dialog font: Wine has no "MS Shell Dlg", and without a substitute Qt
  # falls back to a serif face.
  for face in "MS Shell Dlg" "MS Shell Dlg 2"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
      /v "$face" /d "DejaVu Sans" /f >/dev/null 2>&1
  done
  # Wine fills APPDATA in from the prefix's registry, over the one the caller set; with that
  # value gone the tests' own APPDATA (a temporary folder) reaches the program, as on Windows.
  wine reg delete 'HKCU\Volatile Environment' /v APPDATA /f >/dev/null 2>&1
  # A program that crashes ends with its report on standard error; without this Wine starts its
  # debugger, which waits for an answer nobody gives.
  wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1
}

stage() { echo "--- $1 ($(( $(date +%s) - start ))s)"; }

# Tests left out under Wine, each with the reason. Every other test of every binary runs.
declare -A wine_skips=(
  # The heartbeat's test puts the heartbeat's UDP socket (127.0.184.1:36002) and a simulated
  # dash's (127.0.184.20:36002) in one process. Under Wine two sockets bound to one port on two
  # loopback addresses (both with SO_REUSEADDR, as on Windows) do not get the datagrams meant
  # for their own address: in a WINEDEBUG=+winsock trace 18511 of the heartbeat's 18542 probes
  # came back to its own socket and the dash's socket received none, so no badge turns online.
  # The same exchange on 36002 runs under Wine in the zek-cli flows, against the native
  # simulator (a Linux process, whose socket Wine does not bind).
  [zek_ui_tests]="WindowSim.TheHeartbeatTurnsADashsBadgeOnlineAndOfflineWithoutAScan"
)

stage "unit, integration and window test binaries"
# ZEK_WINDOWS_TESTS=0: the end-to-end flows alone (with ZEK_WINDOWS_E2E naming which).
# Wine's desktop belongs to the server and takes the display of the first program it serves:
# the offscreen binaries run under a server started without the X server (with one, some
# window tests wait forever under Wine), and the server is started again with it for the
# program tests and the flows, whose windows must reach the X server.
run_binary() {
  local exe=$1 name log filter display
  name=$(basename "$exe" .exe)
  log=$BUILD/test-logs/$name.log
  mkdir -p "$BUILD/test-logs"
  filter=()
  if [ -n "${wine_skips[$name]:-}" ]; then filter=("--gtest_filter=-${wine_skips[$name]}"); fi
  # Offscreen needs no display, and with one some window tests wait forever under Wine: only
  # the program tests, whose children run on the windows platform, get the X server.
  display=(env -u DISPLAY)
  if [ "$name" = zek_ui_program_tests ]; then display=(); fi
  # Wine's heap checks are on for the test binaries (they cost no measurable time): a free of
  # memory already freed, or of an address read from freed memory, is a complaint in the log
  # and fails the binary, though the run itself may get through.
  if WINEDEBUG=-all,warn+heap timeout 900 "${display[@]}" wine "$exe" --gtest_brief=1 --gtest_color=no "${filter[@]}" >"$log" 2>&1 &&
     ! grep -a -q -E '(warn|err):heap:' "$log"; then
    echo "ok    $name  $(grep -a -E '^\[  (PASSED|SKIPPED) ' "$log" | tr -d '\r' | tr '\n' ' ')"
  else
    grep -a -m 5 -E '(warn|err):heap:' "$log" | tr -d '\r'
    echo "FAIL  $name (log: $log)"
    grep -a -E '^\[  FAILED  \]|Failure|error' "$log" | tr -d '\r' | head -20
    failed+=("$name")
  fi
}
with_display_server() {
  wineserver -k 2>/dev/null
  wineserver -w
  serve_wine
}
if [ "${ZEK_WINDOWS_TESTS:-1}" = 0 ]; then
  serve_wine
else
  (unset DISPLAY; serve_wine)
  program_tests=()
  while IFS= read -r exe; do
    if [ "$(basename "$exe" .exe)" = zek_ui_program_tests ]; then program_tests+=("$exe"); continue; fi
    run_binary "$exe"
  done < <(find "$BUILD/tests" -name 'zek_*.exe' | sort)
  with_display_server
  for exe in "${program_tests[@]}"; do run_binary "$exe"; done
fi

stage "zek-cli.exe against the native zek-dashsim, the packages, the window's demo"
# zek-cli.exe behind a Linux command line: Windows line ends become Unix ones, line by line
# (the watch flows read the output while the program runs), the exit code is the program's. The Linux flows check the paths the program prints with Linux tools, so
# their wrapper also shows a path on Wine's Z: drive (the Unix root) as the Unix path.
wrapper=$BUILD/zek-cli-wine
unix_paths=$BUILD/zek-cli-wine-unix-paths
cat >"$wrapper" <<WRAP
#!/usr/bin/env bash
set -o pipefail
wine "$BUILD/cli/zek-cli.exe" "\$@" 2> >(sed -u 's/\r\$//' >&2) | sed -u 's/\r\$//'
WRAP
cat >"$unix_paths" <<'WRAP'
#!/usr/bin/env bash
set -o pipefail
"${0%-unix-paths}" "$@" | sed -u -E -e 's#Z:\\#/#g' -e ':a' -e 's#(/(tmp|work|root|home)[^ ]*)\\#\1/#' -e 'ta'
WRAP
chmod +x "$wrapper" "$unix_paths"
# The state folder and .zip flows are Windows' own; the others are the Linux end-to-end flows
# as they stand, with the simulator native and zek-cli under Wine. Left out: cli/watch and
# cli/auto_stop, which stop the program with SIGINT; from a Linux shell that reaches the
# wrapper and Wine's launcher, never the Windows program as Ctrl-C.
# The packages for the installer's flow (the .zip flow makes its own from the tree).
ZEK_WINDOWS_BUILD=$BUILD bash scripts/package-windows.sh >"$BUILD/package.log" 2>&1 ||
  { tail -20 "$BUILD/package.log"; failed+=("packages"); }
# windows/demo_window drives the window's demo through Download All on the windows platform.
for flow in ${ZEK_WINDOWS_E2E:-windows/state_folder windows/zip_package windows/installer windows/demo_window cli/download_flow cli/scan_setup cli/auto_flow}; do
  if [ "$flow" = windows/state_folder ]; then
    args=("$wrapper")
  elif [ "$flow" = windows/zip_package ]; then
    args=("$BUILD")
  elif [ "$flow" = windows/demo_window ]; then
    args=("$BUILD" "$BUILD/windows_demo.png")
  elif [ "$flow" = windows/installer ]; then
    args=("$BUILD/packages")
  else
    args=("$unix_paths" "$NATIVE/sim/zek-dashsim")
  fi
  if out=$(timeout 300 bash "tests/e2e/$flow.sh" "${args[@]}" 2>&1); then
    echo "ok    e2e $flow"
  else
    echo "FAIL  e2e $flow"
    echo "$out" | tail -20
    failed+=("e2e $flow")
  fi
done

stage "done"
if [ ${#failed[@]} -gt 0 ]; then
  echo "test-windows: ${#failed[@]} failed: ${failed[*]}"
  exit 1
fi
echo "test-windows: all passed in $(( $(date +%s) - start ))s"
