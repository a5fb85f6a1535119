#!/usr/bin/env bash
# Builds the Debian 12 package (zek, zek-cli, desktop entry, icon, AppStream data, README) from a
# Release tree of its own in build-package/, and prints where the .deb is.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
bash scripts/install-deps.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEK_PACKAGED_BUILD=ON \
      -DZEK_WERROR=OFF -DZEK_BUILD_TESTS=OFF -DZEK_BUILD_BENCH=OFF >/dev/null
cmake --build build-package -j "$JOBS" --target zek zek-cli
(cd build-package && cpack -G DEB -B "$PWD/packages" >/dev/null)
ls -1 "$PWD"/build-package/packages/zek_*.deb
