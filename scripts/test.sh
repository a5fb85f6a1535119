#!/usr/bin/env bash
# The whole test run: install what is missing, build with warnings as errors and run every
# test; then the engine-side tests under ASan + UBSan; then each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-10}
start=$(date +%s)

bash scripts/install-deps.sh

echo "== build (g++, -Wall -Wextra -Werror)"
bash scripts/build.sh
echo "== tests"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$JOBS" --timeout 600)

echo "== sanitizer build (ASan + UBSan, engine side)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEK_SANITIZE=ON -DZEK_BUILD_QT=OFF \
      -DZEK_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$JOBS"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j "$JOBS" --timeout 900 -LE "nosan")

echo "== fuzz targets (clang, libFuzzer, ${FUZZ_SECONDS}s each)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZEK_FUZZ=ON -DZEK_WERROR=OFF -DZEK_BUILD_QT=OFF -DZEK_BUILD_TESTS=OFF \
      -DZEK_BUILD_BENCH=OFF >/dev/null
# Warnings are enforced by the g++ build above; here only the fuzzers and what they link.
cmake --build build-fuzz -j "$JOBS" --target zek_fuzzers
mapfile -t fuzzers < <(find build-fuzz/fuzz -type f -name 'fuzz_*' -perm -u+x | sort)
[ ${#fuzzers[@]} -gt 0 ] || { echo "no fuzz targets built"; exit 1; }
for f in "${fuzzers[@]}"; do
  name=$(basename "$f")
  corpus="fuzz/corpus/$name"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  echo "-- $name"
  "$f" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 "$work" > "build-fuzz/$name.log" 2>&1 || {
    tail -n 40 "build-fuzz/$name.log"; echo "fuzz target $name failed"; exit 1; }
  rm -rf "$work"
done

echo "== all green in $(( $(date +%s) - start ))s"
