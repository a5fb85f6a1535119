#!/usr/bin/env bash
# Configures and builds the main (g++, warnings as errors) tree in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEK_WERROR=ON "$@" >/dev/null
cmake --build build -j "$JOBS"
