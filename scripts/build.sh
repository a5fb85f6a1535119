#!/usr/bin/env bash
# Configures and builds the main (g++, warnings as errors) tree in build/: every target, or
# only those named in TARGETS (e.g. TARGETS="zek-cli zek").
#
# This is the tree of the README's two commands (the demo and the whole test run), built once
# from scratch, so it is built for build time: in unity batches (cmake/ZekUnity.cmake) and
# without debug information, at the same -O2 as RelWithDebInfo, so the optimiser's warnings
# are the same. Together they take about a third of the time of one object per file with -g.
# For a tree to work in, ZEK_UNITY=OFF (one object per file: a one-file change rebuilds one
# object) and ZEK_DEBUG_INFO=1 (-g, for a debugger).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
UNITY=${ZEK_UNITY:-ON}
if [ "${ZEK_DEBUG_INFO:-0}" = 1 ]; then DEBUG_FLAG=-g; else DEBUG_FLAG=-g0; fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $DEBUG_FLAG -DNDEBUG" \
      -DZEK_WERROR=ON -DZEK_UNITY="$UNITY" "$@" >/dev/null
# shellcheck disable=SC2086  # TARGETS is a list of names
cmake --build build -j "$JOBS" ${TARGETS:+--target $TARGETS}
