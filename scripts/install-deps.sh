#!/usr/bin/env bash
# Installs every Debian 12 package the project needs. Idempotent: apt-get update runs only
# when something is missing. Works as root or through sudo.
#   --windows  also the MinGW cross toolchain and Wine, for scripts/build-windows.sh and
#              scripts/test-windows.sh (about a gigabyte the Linux build never needs), and what
#              scripts/build-qt-windows.sh needs to build Qt from Debian's source packages
#              (apt-get source and dpkg-source, Perl for Qt's header sync, a font for the
#              offscreen self-check), and Debian's NSIS for the Windows installer
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  zlib1g-dev nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev libfmt-dev libcli11-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth dbus at-spi2-core python3-pyatspi
  fonts-liberation2 fonts-symbola
  iproute2 util-linux
  syncthing
)
WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64
  dpkg-dev xz-utils perl fonts-dejavu-core nsis
)
if [ "${1:-}" = "--windows" ]; then PACKAGES+=("${WINDOWS_PACKAGES[@]}"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
