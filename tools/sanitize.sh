#!/usr/bin/env bash
# Builds Morvane, its unit tests and a test interpreter with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang) into build-asan, and runs the whole test suite there.
# Any sanitizer finding fails the run.  MORVANE_ASAN_DIR overrides the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MORVANE_ASAN_DIR:-build-asan}
jobs=$(nproc 2>/dev/null || echo 2)
bash tools/setup.sh ci
command -v clang++ >/dev/null || { echo "sanitize.sh needs clang (tools/setup.sh ci installs it)" >&2; exit 2; }
start=$(date +%s)
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORVANE_SANITIZE=ON -DMORVANE_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
echo "sanitizer run passed in $(( $(date +%s) - start )) s"
