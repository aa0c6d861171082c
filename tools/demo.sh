#!/usr/bin/env bash
# Builds Morvane and runs the demo on the bundled example files.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MORVANE_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
exec tclsh examples/demo.tcl "$build"
