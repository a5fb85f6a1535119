#!/usr/bin/env bash
# Cross-builds the program for 64-bit Windows with MinGW-w64 into build-windows/: zek.exe (the
# window), zek-cli.exe and the test binaries (scripts/test-windows.sh runs them under Wine).
#
# The window is built against the Qt for Windows that scripts/build-qt-windows.sh makes from
# Debian's source (built once into ~/.cache/zek/qt-mingw, reused from there; a cold cache costs
# its build). The header-only libraries come from build-windows/deps/include, which holds only
# their header trees: the host's /usr/include is never on the cross compiler's path. GoogleTest
# is compiled from /usr/src/googletest with the cross compiler and installed into
# build-windows/deps. cpp-httplib (the simulated lap timer's server, the window tests' stand-in
# of the maker's service) is Debian's compiled library on Linux; here its single header comes
# from Debian's source package of it, fetched once into ~/.cache/zek/sources.
#
#   bash scripts/build-windows.sh            # everything the Windows test stage needs
#   bash scripts/build-windows.sh zek-cli    # only the named targets
#   ZEK_UNITY=OFF bash scripts/build-windows.sh   # one object per source file
#   ZEK_WINDOWS_QT=<prefix> bash scripts/build-windows.sh   # a Qt for Windows of your own
#   ZEK_WINDOWS_QT=none bash scripts/build-windows.sh       # no window: zek-cli and the
#                                                           # engine's tests only
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${ZEK_WINDOWS_BUILD:-$ROOT/build-windows}
DEPS=$BUILD/deps
JOBS=${JOBS:-2}
TOOLCHAIN=$ROOT/cmake/toolchain-mingw64.cmake
export ZEK_WINDOWS_DEPS=$DEPS
start=$(date +%s)

bash "$ROOT/scripts/install-deps.sh" --windows
for tool in x86_64-w64-mingw32-g++-posix cmake ninja; do
  command -v "$tool" >/dev/null || { echo "build-windows: $tool is missing (scripts/install-deps.sh --windows)" >&2; exit 1; }
done
[ -f /usr/x86_64-w64-mingw32/include/zlib.h ] || { echo "build-windows: MinGW zlib is missing (libz-mingw-w64-dev)" >&2; exit 1; }
[ -d /usr/src/googletest ] || { echo "build-windows: /usr/src/googletest is missing (googletest)" >&2; exit 1; }

# --- header-only dependencies: one symlink per header tree, and a package file for each ---
mkdir -p "$DEPS/include" "$DEPS/lib/cmake"
link_tree() {  # link_tree <host header tree> <name under deps/include>
  [ -e "$1" ] || { echo "build-windows: $1 is missing" >&2; exit 1; }
  ln -sfn "$1" "$DEPS/include/$2"
}
link_tree /usr/include/nlohmann nlohmann
link_tree /usr/include/CLI CLI
link_tree /usr/include/fmt fmt

write_package() {  # write_package <package> <target> <compile definitions> <version>
  mkdir -p "$DEPS/lib/cmake/$1"
  cat >"$DEPS/lib/cmake/$1/$1ConfigVersion.cmake" <<PKG
set(PACKAGE_VERSION "$4")
if(PACKAGE_FIND_VERSION_MAJOR AND NOT PACKAGE_FIND_VERSION_MAJOR STREQUAL "${4%%.*}")
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
PKG
  cat >"$DEPS/lib/cmake/$1/$1Config.cmake.new" <<PKG
# Written by scripts/build-windows.sh: header-only, from the prepared include folder.
if(NOT TARGET $2)
  add_library($2 INTERFACE IMPORTED)
  set_target_properties($2 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "$DEPS/include"
    INTERFACE_COMPILE_DEFINITIONS "$3")
endif()
set($1_FOUND TRUE)
PKG
  # Unchanged files keep their time stamps, so a re-run does not reconfigure everything.
  if cmp -s "$DEPS/lib/cmake/$1/$1Config.cmake.new" "$DEPS/lib/cmake/$1/$1Config.cmake"; then
    rm "$DEPS/lib/cmake/$1/$1Config.cmake.new"
  else
    mv "$DEPS/lib/cmake/$1/$1Config.cmake.new" "$DEPS/lib/cmake/$1/$1Config.cmake"
  fi
}
header_version() {  # header_version <header> <major macro> <minor macro> <patch macro>
  local v=() m
  for m in "$2" "$3" "$4"; do
    v+=("$(sed -n "s/^#[[:space:]]*define[[:space:]]\+$m[[:space:]]\+\([0-9]\+\).*/\1/p" "$1" | head -1)")
  done
  echo "${v[0]:-0}.${v[1]:-0}.${v[2]:-0}"
}
write_package nlohmann_json nlohmann_json::nlohmann_json "" \
  "$(header_version /usr/include/nlohmann/detail/abi_macros.hpp NLOHMANN_JSON_VERSION_MAJOR NLOHMANN_JSON_VERSION_MINOR NLOHMANN_JSON_VERSION_PATCH)"
write_package CLI11 CLI11::CLI11 "" \
  "$(header_version /usr/include/CLI/Version.hpp CLI11_VERSION_MAJOR CLI11_VERSION_MINOR CLI11_VERSION_PATCH)"
fmt_version=$(sed -n 's/^#define FMT_VERSION \([0-9]*\).*/\1/p' /usr/include/fmt/core.h)
write_package fmt fmt::fmt "FMT_HEADER_ONLY=1" \
  "$((fmt_version / 10000)).$((fmt_version / 100 % 100)).$((fmt_version % 100))"

# --- the Qt for Windows (first: on a machine without a deb-src entry it adds the one the
# cpp-httplib source below needs too) ---
QT_PREFIX=${ZEK_WINDOWS_QT:-}
if [ -z "$QT_PREFIX" ]; then
  # Qt Charts is not needed by the window yet (and its sources are not served here).
  QT_PREFIX=$(JOBS=$JOBS ZEK_QT_CHARTS=${ZEK_QT_CHARTS:-0} bash "$ROOT/scripts/build-qt-windows.sh" | tail -1)
fi
if [ "$QT_PREFIX" = none ]; then
  CONFIGURE=(-DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DZEK_BUILD_QT=OFF)
else
  [ -x "$QT_PREFIX/bin/qt-cmake" ] || { echo "build-windows: no Qt for Windows at $QT_PREFIX" >&2; exit 1; }
  # Qt's toolchain file puts its prefix in front of the search roots and chain-loads ours.
  CONFIGURE=(-DCMAKE_TOOLCHAIN_FILE="$QT_PREFIX/lib/cmake/Qt6/qt.toolchain.cmake"
             -DQT_CHAINLOAD_TOOLCHAIN_FILE="$TOOLCHAIN" -DZEK_BUILD_QT=ON)
fi

# --- cpp-httplib's single header, from Debian's source package of the host's version ---
SOURCE_CACHE=${ZEK_SOURCE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zek/sources}
httplib_version=$(dpkg-query -W -f='${source:Version}' libcpp-httplib-dev 2>/dev/null || true)
[ -n "$httplib_version" ] || { echo "build-windows: libcpp-httplib-dev is missing (scripts/install-deps.sh)" >&2; exit 1; }
httplib_header=$SOURCE_CACHE/cpp-httplib-$httplib_version/httplib.h
if [ ! -f "$httplib_header" ]; then
  echo "build-windows: fetching Debian's source of cpp-httplib $httplib_version"
  fetch=$SOURCE_CACHE/cpp-httplib-$httplib_version.fetch
  rm -rf "$fetch" && mkdir -p "$fetch"
  as_root=()
  if [ "$(id -u)" -eq 0 ]; then as_root=(-o APT::Sandbox::User=root); fi
  # The deb-src entry is the one scripts/build-qt-windows.sh adds when the machine has none.
  (cd "$fetch" && apt-get source -qq "${as_root[@]}" --download-only "cpp-httplib=$httplib_version" >fetch.log 2>&1) ||
    { grep -E '^(E|W):' "$fetch/fetch.log" >&2 || true; echo "build-windows: apt-get source cpp-httplib failed" >&2; exit 1; }
  dpkg-source --no-check -x "$fetch"/cpp-httplib_*.dsc "$fetch/src" >/dev/null 2>&1 ||
    { echo "build-windows: dpkg-source -x cpp-httplib failed" >&2; exit 1; }
  mkdir -p "$(dirname "$httplib_header")"
  cp "$fetch/src/httplib.h" "$httplib_header.new" && mv "$httplib_header.new" "$httplib_header"
  rm -rf "$fetch"
fi
# A copy, not a link: deps/include is the one header folder the cross compiler searches.
cmp -s "$httplib_header" "$DEPS/include/httplib.h" || cp "$httplib_header" "$DEPS/include/httplib.h"
mkdir -p "$DEPS/lib/cmake/httplib"
cat >"$DEPS/lib/cmake/httplib/httplibConfig.cmake.new" <<PKG
# Written by scripts/build-windows.sh: the single header, speaking Winsock (no TLS, no zlib).
if(NOT TARGET httplib::httplib)
  add_library(httplib::httplib INTERFACE IMPORTED)
  set_target_properties(httplib::httplib PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "$DEPS/include"
    INTERFACE_LINK_LIBRARIES "ws2_32")
endif()
set(httplib_FOUND TRUE)
PKG
if cmp -s "$DEPS/lib/cmake/httplib/httplibConfig.cmake.new" "$DEPS/lib/cmake/httplib/httplibConfig.cmake"; then
  rm "$DEPS/lib/cmake/httplib/httplibConfig.cmake.new"
else
  mv "$DEPS/lib/cmake/httplib/httplibConfig.cmake.new" "$DEPS/lib/cmake/httplib/httplibConfig.cmake"
fi

# A tree configured with another toolchain (with or without the window) starts over: CMake
# reads the toolchain file only on the first run.
if [ -f "$BUILD/CMakeCache.txt" ] &&
   ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=${CONFIGURE[0]#-DCMAKE_TOOLCHAIN_FILE=}" "$BUILD/CMakeCache.txt"; then
  echo "build-windows: the tree was configured with another toolchain; configuring it afresh"
  rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
fi

# --- GoogleTest, cross-compiled once per build folder ---
if [ ! -f "$DEPS/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "build-windows: GoogleTest"
  cmake -S /usr/src/googletest -B "$BUILD/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_INSTALL_PREFIX="$DEPS" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=OFF >/dev/null
  cmake --build "$BUILD/googletest" -j "$JOBS" >/dev/null
  cmake --install "$BUILD/googletest" >/dev/null
fi

# --- the project ---
# Release (-O2, no debug information): the tree serves the CI stage and the .zip, and leaving
# out -g makes each compile and each static link of a test binary much faster. ccache is on
# (the top CMakeLists), so a re-run compiles only what changed. A unity build (ZEK_UNITY=OFF
# turns it off): windows.h, fmt and nlohmann json are compiled once per batch of sources
# instead of once per file, which is most of a cold cross-build's time.
cmake -S . -B "$BUILD" -G Ninja "${CONFIGURE[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DZEK_WERROR=ON \
  -DZEK_BUILD_BENCH=OFF -DZEK_FUZZ=OFF \
  -DZEK_BUILD_TESTS=ON -DZEK_UNITY="${ZEK_UNITY:-ON}" >/dev/null

# What runs on Windows: zek.exe, zek-cli and the test binaries that scripts/test-windows.sh
# runs (the engine's integration tests that need the simulator talk to the native zek-dashsim).
TARGETS=(zek-cli
  zek_unit_auto zek_unit_collect zek_unit_dash zek_unit_discovery zek_unit_presence
  zek_unit_protocol zek_unit_store zek_unit_survey zek_unit_ui_rules zek_unit_unigo
  zek_integration_stcp zek_integration_plain_http zek_windows_integration)
if [ "$QT_PREFIX" != none ]; then
  TARGETS+=(zek zek_ui_tests zek_ui_day_sheet_tests zek_ui_startup_tests zek_ui_program_tests
            zek_ui_setup_netns_tests zek-ui-screenshots zek-demo-driven)
fi
if [ $# -gt 0 ]; then TARGETS=("$@"); fi
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]}"
echo "build-windows: built ${TARGETS[*]} in $(( $(date +%s) - start ))s"
