#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) into build-fuzz and runs each for a number of seconds
# (default 60; MORVANE_FUZZ_SECONDS or the first argument), one after the other, each with its
# corpus in build-fuzz/corpus/<target>. Fails on the first finding: the input that shows it is
# written next to the corpus as crash-*, leak-*, timeout-* or oom-*.
#   tools/fuzz.sh [seconds] [target...]    targets: fuzz_diffStrings fuzz_diffStrings2
#                                                   fuzz_diffLists fuzz_diffFiles
# An input that runs longer than MORVANE_FUZZ_TIMEOUT seconds (default 20) is a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${MORVANE_FUZZ_SECONDS:-60}}
timeout=${MORVANE_FUZZ_TIMEOUT:-20}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_diffStrings fuzz_diffStrings2 fuzz_diffLists fuzz_diffFiles)
build=${MORVANE_FUZZ_DIR:-build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)
command -v clang++ >/dev/null || { echo "fuzz.sh needs clang (apt-get install clang)" >&2; exit 2; }

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_FUZZ=ON \
    -DMORVANE_TESTS=OFF -DMORVANE_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
build=$(cd "$build" && pwd)
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  echo "== $target for $seconds s"
  # The engine prints a debug line on standard output when its scoring stack is full.
  (cd "$build/corpus" && "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout="$timeout" \
       -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/corpus/$target-" \
       "$corpus" >/dev/null 2>"$build/corpus/$target.log") || {
    grep -a -A12 -E 'invariant broken|ERROR:|SUMMARY' "$build/corpus/$target.log" | head -40
    echo "$target: finding, see $build/corpus/$target.log" >&2
    exit 1
  }
  grep -a -E '^#[0-9]+.*(DONE|pulse|cov:)' "$build/corpus/$target.log" | tail -1
  grep -a -E 'stat::number_of_executed_units' "$build/corpus/$target.log"
done
echo "fuzz: no finding in ${#targets[@]} targets of $seconds s"
