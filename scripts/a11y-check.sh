#!/usr/bin/env bash
# Checks the window from outside the process, as a screen reader sees it: a D-Bus session
# with the AT-SPI accessibility bus, an X server (Xvfb), the program with Qt's accessibility
# bridge on, and scripts/a11y-check.py walking the tree. Needs at-spi2-core, python3-pyatspi
# and xvfb (Debian packages).
#   bash scripts/a11y-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ZEK=${ZEK:-./build/app/zek}
[ -x "$ZEK" ] || { echo "build first: bash scripts/build.sh"; exit 1; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
exec dbus-run-session -- xvfb-run -a -s '-screen 0 1280x900x24' bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  sleep 1
  HOME='"$home"' QT_QPA_PLATFORM=xcb ZEK_NO_SPLASH=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \
    '"$ZEK"' >/dev/null 2>&1 &
  zek=$!
  rc=0
  /usr/bin/python3 scripts/a11y-check.py zek || rc=$?
  kill $zek 2>/dev/null || true
  exit $rc'
