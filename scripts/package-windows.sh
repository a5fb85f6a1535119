#!/usr/bin/env bash
# Builds the Windows .zip (zek-cli.exe and the README, one folder) from the cross tree
# build-windows/ (scripts/build-windows.sh, which this runs for zek-cli only) and prints where
# it is: build-windows/packages/zek-cli-<version>-win64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${ZEK_WINDOWS_BUILD:-$PWD/build-windows}
bash scripts/build-windows.sh zek-cli >/dev/null
(cd "$BUILD" && cpack -G ZIP -B "$BUILD/packages" >/dev/null)
ls -1 "$BUILD"/packages/zek-cli-*-win64.zip
