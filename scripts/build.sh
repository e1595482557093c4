#!/usr/bin/env bash
# Configures and builds everything into build/ (or $ZARV_BUILD_DIR); with target names, only those.
# ZARV_BUILD_JOBS sets the parallel jobs (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${ZARV_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$BUILD_DIR" -j "${ZARV_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
