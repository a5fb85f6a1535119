#!/usr/bin/env bash
# The whole test run: install what is missing, build with warnings as errors and run every
# test; then the engine-side tests under ASan + UBSan; then the tests of threaded code under
# ThreadSanitizer; then each fuzz target briefly; then the Windows cross-build and its tests
# under Wine (ZEK_WINDOWS=0 skips those). Prints each stage's time at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-10}
start=$(date +%s)

# Stage timing: each stage's wall time, printed at the end (also when a stage fails), so a
# run shows where the CI budget goes. Each stage belongs to a part of the run that has a
# budget on a cold two-core machine (docs/performance.md); the end shows each part's time
# beside its budget. Only shown, never enforced: a slow machine is not a failed test.
# build: packages, the g++ tree and every test. windowsqt: the Qt for Windows, built only
# when its cache is missing (docs/performance.md), so a warm run spends seconds of it.
declare -A budget=([build]=720 [asan]=900 [tsan]=300 [fuzz]=300 [windowsqt]=1020 [windows]=490)
budget_parts=(build asan tsan fuzz windowsqt windows)
declare -A spent=()
stage_times=()
stage_name=""
stage_part=""
stage_start=0
end_stage() {
  if [ -n "$stage_name" ]; then
    local took=$(( $(date +%s) - stage_start ))
    stage_times+=("$(printf '%-40s %6ds' "$stage_name" "$took")")
    if [ -n "$stage_part" ]; then spent[$stage_part]=$(( ${spent[$stage_part]:-0} + took )); fi
    stage_name=""
  fi
}
stage() {  # stage <name> [budget part]
  end_stage
  stage_name=$1
  stage_part=${2:-}
  stage_start=$(date +%s)
  echo "== $1"
}
print_stage_times() {
  local rc=$? part total_budget=0
  end_stage
  echo "== stage times"
  printf '%s\n' "${stage_times[@]}"
  printf '%-40s %6ds\n' "total" $(( $(date +%s) - start ))
  echo "== against the budget (cold two-core machine)"
  for part in "${budget_parts[@]}"; do
    total_budget=$(( total_budget + budget[$part] ))
    if [ -n "${spent[$part]:-}" ]; then
      printf '%-40s %6ds of %4ds\n' "$part" "${spent[$part]}" "${budget[$part]}"
    fi
  done
  printf '%-40s %6ds of %4ds\n' "total" $(( $(date +%s) - start )) "$total_budget"
  return $rc
}
trap print_stage_times EXIT

# Sanitizer trees carry no debug information (function names still show in their reports)
# and optimise lightly: they compile and link much faster and the tests run faster too.
# Warnings are enforced by the g++ build; other optimisation levels only add false positives.
SAN_FLAGS="-O1 -g0"

# Unity builds (cmake/ZekUnity.cmake) for every tree built here, the g++ tree included (see
# scripts/build.sh): each target's sources compile in batches, so the heavy headers are
# compiled once per batch, not per file. ZEK_UNITY=OFF gives the one-object-per-file trees.
UNITY=${ZEK_UNITY:-ON}

# The Windows stage (a MinGW cross-build whose tests run under Wine) is on unless
# ZEK_WINDOWS=0; its packages are about a gigabyte a Linux-only run does not need.
WINDOWS=${ZEK_WINDOWS:-1}

stage "install packages" build
if [ "$WINDOWS" != 0 ]; then
  bash scripts/install-deps.sh --windows
else
  bash scripts/install-deps.sh
fi

stage "build (g++, -Wall -Wextra -Werror)" build
bash scripts/build.sh
stage "tests" build
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$JOBS" --timeout 600)

# The window's libraries and tests are in this tree too (offscreen): its poster, its event
# adapter and its dialogs run beside the collector's worker threads, and a use after free
# or a leak there shows here (about two minutes of build and one of tests on two cores,
# docs/performance.md).
stage "ASan + UBSan build (engine and window)" asan
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$SAN_FLAGS" \
      -DZEK_SANITIZE=ON -DZEK_WERROR=OFF -DZEK_BUILD_QT=ON -DZEK_BUILD_BENCH=OFF \
      -DZEK_UNITY="$UNITY" >/dev/null
# Only the test binaries and the programs the end-to-end tests drive.
cmake --build build-asan -j "$JOBS" --target zek_test_programs
stage "ASan + UBSan tests" asan
lsan_suppressions=$PWD/tests/sanitizers/lsan.supp
(cd build-asan && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
   LSAN_OPTIONS="suppressions=$lsan_suppressions:print_suppressions=0" \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j "$JOBS" --timeout 900 -LE "nosan")

stage "TSan build (tests of threaded code)" tsan
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$SAN_FLAGS" \
      -DZEK_TSAN=ON -DZEK_WERROR=OFF -DZEK_BUILD_QT=OFF -DZEK_BUILD_BENCH=OFF \
      -DZEK_UNITY="$UNITY" >/dev/null
# The binaries labelled tsan (see tests/integration/*/CMakeLists.txt): auto mode, the
# collector's per-dash locks and name claims, presence and the UDP discovery service, scans,
# the engine's conversations against the simulator, and the simulator itself.
cmake --build build-tsan -j "$JOBS" --target zek_tsan_tests
# Left out here only (it runs in the two stages above): it times each address's probes
# (0.6 s), and one HTTP exchange with the simulated lap timer under ThreadSanitizer, beside the
# other tests, can come close to that; a failure there would be on time, not a race. The quick ping's
# HTTP fallback, where the race was, runs here in ScanSim.FallsBackToStcpAndHttpAndTypesALapTimer.
TSAN_SKIP='^ScanSim\.FindsUdpTcpAndLapTimerAndRecordsSilentPort$'
stage "TSan tests" tsan
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
   ctest --output-on-failure -j "$JOBS" --timeout 900 -L tsan -E "$TSAN_SKIP")

stage "fuzz build (clang, libFuzzer)" fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g0" \
      -DZEK_FUZZ=ON -DZEK_WERROR=OFF -DZEK_BUILD_QT=OFF -DZEK_BUILD_TESTS=OFF \
      -DZEK_BUILD_BENCH=OFF -DZEK_UNITY="$UNITY" >/dev/null
# Warnings are enforced by the g++ build above; here only the fuzzers and what they link.
cmake --build build-fuzz -j "$JOBS" --target zek_fuzzers
stage "fuzz runs (${FUZZ_SECONDS}s each, $JOBS at a time)" fuzz
mapfile -t fuzzers < <(find build-fuzz/fuzz -type f -name 'fuzz_*' -perm -u+x | sort)
[ ${#fuzzers[@]} -gt 0 ] || { echo "no fuzz targets built"; exit 1; }
# One fuzzer per core: each runs single-threaded for a fixed time, so running them side by side
# keeps every target's time and divides the stage's wall time by the core count.
run_fuzzer() {
  local f=$1 name corpus work
  name=$(basename "$f")
  corpus="fuzz/corpus/$name"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  if "$f" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 "$work" > "build-fuzz/$name.log" 2>&1; then
    echo "-- $name"
    rm -rf "$work"
  else
    tail -n 40 "build-fuzz/$name.log"; echo "fuzz target $name failed"
    rm -rf "$work"
    return 1
  fi
}
export -f run_fuzzer
export FUZZ_SECONDS
printf '%s\0' "${fuzzers[@]}" | xargs -0 -n 1 -P "$JOBS" bash -c 'run_fuzzer "$1"' _ || {
  echo "a fuzz target failed"; exit 1; }

if [ "$WINDOWS" != 0 ]; then
  # Last, since its Wine run drives the native zek-dashsim the g++ tree built. First the Qt
  # for Windows the window is built against: made from Debian's source into ~/.cache/zek when
  # that cache is missing (a fresh machine: about 15 minutes on two cores), reused in seconds
  # when it is there. Then the cross-build (zek.exe, zek-cli.exe and the test binaries, without
  # debug information) and the Wine run: the test binaries, the flows, the packages, the demo.
  stage "Qt for Windows (built when not cached)" windowsqt
  qt_windows=$(JOBS=$JOBS ZEK_QT_CHARTS=0 bash scripts/build-qt-windows.sh | tail -1)
  stage "Windows cross-build (MinGW)" windows
  JOBS=$JOBS ZEK_UNITY=$UNITY ZEK_WINDOWS_QT=$qt_windows bash scripts/build-windows.sh
  stage "Windows tests (Wine)" windows
  JOBS=$JOBS ZEK_WINDOWS_NO_BUILD=1 bash scripts/test-windows.sh
fi
end_stage

echo "== all green in $(( $(date +%s) - start ))s"
