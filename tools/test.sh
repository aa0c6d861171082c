#!/usr/bin/env bash
# Installs what the machine lacks, builds Morvane with warnings as errors into build and runs
# the whole test suite. MORVANE_BUILD_DIR overrides the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh test
build=${MORVANE_BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
