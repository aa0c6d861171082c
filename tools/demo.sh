#!/usr/bin/env bash
# Installs what the machine lacks, builds Morvane (Release) into build-demo and shows, in colour,
# what changed between the bundled example files: the changed lines and, inside each changed
# pair of lines, the changed words. MORVANE_BUILD_DIR overrides the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh demo
build=${MORVANE_BUILD_DIR:-build-demo}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
# Exit status 1 means "the files differ", which is what the demo shows.
"$build/morvane-diff" --color=always examples/old.txt examples/new.txt || [ $? -eq 1 ]
