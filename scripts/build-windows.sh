#!/usr/bin/env bash
# Cross-builds platform/, unigo/, engine/, collect/, zek-cli and their tests for 64-bit Windows
# with MinGW-w64 into build-windows/ (scripts/test-windows.sh runs them under Wine).
#
# The header-only libraries come from build-windows/deps/include, which holds only their header
# trees: the host's /usr/include is never on the cross compiler's path. GoogleTest is compiled
# from /usr/src/googletest with the cross compiler and installed into build-windows/deps.
#
#   bash scripts/build-windows.sh            # everything the Windows test stage needs
#   bash scripts/build-windows.sh zek-cli    # only the named targets
#   ZEK_UNITY=OFF bash scripts/build-windows.sh   # one object per source file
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
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DCMAKE_BUILD_TYPE=Release -DZEK_WERROR=ON \
  -DZEK_BUILD_QT=OFF -DZEK_BUILD_BENCH=OFF -DZEK_FUZZ=OFF \
  -DZEK_BUILD_TESTS=ON -DZEK_UNITY="${ZEK_UNITY:-ON}" >/dev/null

# What runs on Windows: the libraries, zek-cli and the test binaries that need no in-process
# simulator (the simulator needs cpp-httplib, a compiled Linux library here; the Windows
# integration tests talk to the native zek-dashsim instead).
TARGETS=(zek-cli
  zek_unit_auto zek_unit_collect zek_unit_dash zek_unit_discovery zek_unit_presence
  zek_unit_protocol zek_unit_store zek_unit_survey zek_unit_ui_rules zek_unit_unigo
  zek_integration_stcp zek_integration_plain_http zek_windows_integration)
if [ $# -gt 0 ]; then TARGETS=("$@"); fi
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]}"
echo "build-windows: built ${TARGETS[*]} in $(( $(date +%s) - start ))s"
