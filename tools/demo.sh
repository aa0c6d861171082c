#!/usr/bin/env bash
# Builds Morvane and shows, in colour, what changed between the bundled example files: the
# changed lines and, inside each changed pair of lines, the changed words.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MORVANE_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
# Exit status 1 means "the files differ", which is what the demo shows.
"$build/morvane-diff" --color=always examples/old.txt examples/new.txt || [ $? -eq 1 ]
