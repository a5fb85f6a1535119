#!/usr/bin/env bash
# Installs, builds and runs the main job: one auto-mode cycle against simulated dashes and a
# lap timer, with a throw-away state folder; sessions are filed under ./demo-downloads.
# With --window, opens the window program on the same simulated paddock instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
JOBS=${JOBS:-1} bash scripts/build.sh
if [ "${1:-}" = "--window" ]; then
  shift
  exec ./build/app/zek --demo "$@"
fi
./build/cli/zek-cli demo "$@"
