#!/usr/bin/env bash
# Installs, builds and runs the main job. Until the built-in demo lands this prints the version.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
./build/cli/zek-cli --version
