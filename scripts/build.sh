#!/usr/bin/env bash
# Configures and builds the main (g++, warnings as errors) tree in build/: every target, or
# only those named in TARGETS (e.g. TARGETS="zek-cli zek").
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEK_WERROR=ON "$@" >/dev/null
# shellcheck disable=SC2086  # TARGETS is a list of names
cmake --build build -j "$JOBS" ${TARGETS:+--target $TARGETS}
