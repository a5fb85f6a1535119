#!/usr/bin/env bash
# Writes PNG screenshots of the main window in both themes (with sample dashes in the
# sidebar) and of the splash, on the offscreen platform and in a temporary home.
#   bash scripts/screenshots.sh [output folder]   (default build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-build/screenshots}
JOBS=${JOBS:-1}
[ -f build/build.ninja ] || bash scripts/build.sh
cmake --build build -j "$JOBS" --target zek-ui-screenshots
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} ./build/tests/ui/window/zek-ui-screenshots "$OUT"
