#!/usr/bin/env bash
# Installs, builds and runs the main job: one auto-mode cycle against simulated dashes and a
# lap timer, with a throw-away state folder; sessions are filed under ./demo-downloads.
# With --window, opens the window program on the same simulated paddock instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Only what the demo runs, on every core: the command line, or the window for --window.
# The tree is the one scripts/test.sh builds, so a later test run reuses these objects.
JOBS=${JOBS:-$(nproc)}
export JOBS
if [ "${1:-}" = "--window" ]; then
  shift
  TARGETS="zek" bash scripts/build.sh
  exec ./build/app/zek --demo "$@"
fi
TARGETS="zek-cli" bash scripts/build.sh
./build/cli/zek-cli demo "$@"
