#!/usr/bin/env bash
# Runs the Windows build under Wine: every cross-built test binary, then zek-cli.exe's
# end-to-end flows against the native Linux zek-dashsim over loopback (TCP sessions, AiM UDP
# on port 36002, the state folder under %APPDATA%) and the .zip unpacked and run. Builds what
# is missing first.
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
wineserver -p
trap 'wineserver -k 2>/dev/null' EXIT
# Wine fills APPDATA in from the prefix's registry, over the one the caller set; with that
# value gone the tests' own APPDATA (a temporary folder) reaches the program, as on Windows.
# The deletion lasts as long as this wineserver.
wine reg delete 'HKCU\Volatile Environment' /v APPDATA /f >/dev/null 2>&1

stage() { echo "--- $1 ($(( $(date +%s) - start ))s)"; }

stage "unit and integration test binaries"
while IFS= read -r exe; do
  name=$(basename "$exe" .exe)
  log=$BUILD/test-logs/$name.log
  mkdir -p "$BUILD/test-logs"
  if wine "$exe" --gtest_brief=1 --gtest_color=no >"$log" 2>&1; then
    echo "ok    $name  $(grep -a -E '^\[  (PASSED|SKIPPED) ' "$log" | tr -d '\r' | tr '\n' ' ')"
  else
    echo "FAIL  $name (log: $log)"
    grep -a -E '^\[  FAILED  \]|Failure|error' "$log" | tr -d '\r' | head -20
    failed+=("$name")
  fi
done < <(find "$BUILD/tests" -name 'zek_*.exe' | sort)

stage "zek-cli.exe against the native zek-dashsim"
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
for flow in ${ZEK_WINDOWS_E2E:-windows/state_folder windows/zip_package cli/download_flow cli/scan_setup cli/auto_flow}; do
  if [ "$flow" = windows/state_folder ]; then
    args=("$wrapper")
  elif [ "$flow" = windows/zip_package ]; then
    args=("$BUILD")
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
