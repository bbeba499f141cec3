#!/usr/bin/env bash
# Installs what is missing, builds everything from this checkout and runs all tests.
# INKORA_BUILD_DIR picks the build folder, INKORA_JOBS the parallel jobs (all cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build="${INKORA_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
jobs="${INKORA_JOBS:-$(nproc)}"
cmake --build "$build" -j "$jobs"
cd "$build"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j "$jobs" "$@"
