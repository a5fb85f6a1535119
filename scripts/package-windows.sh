#!/usr/bin/env bash
# Builds the Windows packages from the cross tree build-windows/ (scripts/build-windows.sh,
# which this runs for zek and zek-cli) and prints the path of each:
#   build-windows/packages/zek-cli-<version>-win64.zip   zek-cli.exe and the README
#   build-windows/packages/zek-<version>-win64.zip       the window as well, with its Qt runtime
#   build-windows/packages/zek-<version>-setup.exe       the same as an installer (NSIS)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${ZEK_WINDOWS_BUILD:-$ROOT/build-windows}
command -v makensis >/dev/null || { echo "package-windows: makensis is missing (scripts/install-deps.sh --windows)" >&2; exit 1; }
bash scripts/build-windows.sh zek-cli zek >/dev/null
rm -f "$BUILD"/packages/zek-*-win64.zip "$BUILD"/packages/zek-*-setup.exe
(cd "$BUILD" && cpack -G ZIP -D ZEK_PACKAGE=cli -B "$BUILD/packages" >/dev/null)
(cd "$BUILD" && NSISCONFDIR="$ROOT/packaging/windows" cpack -G "ZIP;NSIS" -B "$BUILD/packages" >/dev/null)
ls -1 "$BUILD"/packages/zek-cli-*-win64.zip
ls -1 "$BUILD"/packages/zek-[0-9]*-win64.zip "$BUILD"/packages/zek-[0-9]*-setup.exe
