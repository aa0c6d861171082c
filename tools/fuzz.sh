#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) into build-fuzz and, for each target:
#   1. replays its checked-in inputs, tests/fuzz/corpus/<target>/ (a small minimised seed
#      corpus) and tests/fuzz/regressions/<target>/ (every earlier finding), each once;
#   2. fuzzes for a number of seconds from those inputs with a fixed seed, keeping what it
#      learns in build-fuzz/corpus/<target>.
# Any failure (crash, broken invariant, leak, timeout, out of memory) fails the run and prints
# the input that shows it in hex and base64, with the commands that reproduce it.
#   tools/fuzz.sh [seconds] [target...]
# seconds: default 60 (or MORVANE_FUZZ_SECONDS); 0 replays the checked-in inputs only.
# targets: default every fuzz_* program that tests/fuzz builds, so a new target needs no change
# here; give it a corpus folder (tools/fuzz.sh --seed-corpus TARGET makes one).
# MORVANE_FUZZ_SEED (default 1) picks the mutation sequence; MORVANE_FUZZ_JOBS the number of
# targets fuzzed at once (default: as many as there are cores); MORVANE_FUZZ_TIMEOUT the seconds
# one input may take (default 30).
#   tools/fuzz.sh --seed-corpus [seconds] target...
# fuzzes each target afresh (default 300 s) and writes a corpus of inputs of at most 512 bytes,
# minimised for coverage, to tests/fuzz/corpus/<target>/, for committing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seeding=0
if [ "${1:-}" = "--seed-corpus" ]; then
  seeding=1
  shift
fi
seconds=${MORVANE_FUZZ_SECONDS:-60}
[ $seeding -eq 0 ] || seconds=300
case ${1:-} in ''|*[!0-9]*) ;; *) seconds=$1; shift ;; esac
targets=("$@")
seed=${MORVANE_FUZZ_SEED:-1}
build=${MORVANE_FUZZ_DIR:-build-fuzz}
cores=$(nproc 2>/dev/null || echo 2)
# The slowest checked-in input, the scoring regression of fuzz_diffStrings2, takes 0.3 s in this
# build (ASan, UBSan and coverage; the "Executed ... in N ms" lines of tools/fuzz.sh 0 on a
# loaded 15-core machine), the slowest of the seed corpus 0.1 s; a fuzzed input may take a few
# times more. 30 s is far above both, yet well below what a runaway input takes.
# MORVANE_FUZZ_TIMEOUT sets another (a search for slow inputs may want 2 s).
timeout=${MORVANE_FUZZ_TIMEOUT:-30}
# The library bounds its memory per call (some 0.3 GB at most for the engine); with ASan's shadow
# and quarantine a target peaks at 0.3-0.5 GB (stat::peak_rss_mb of a 20 s run). 2 GB leaves room
# for the worst call, and keeps a machine of 16 GB safe with six targets at once.
rss_limit=2048
bash tools/setup.sh ci
command -v clang++ >/dev/null || { echo "fuzz.sh needs clang (tools/setup.sh ci installs it)" >&2; exit 2; }

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_FUZZ=ON \
    -DMORVANE_TESTS=OFF -DMORVANE_WERROR=ON >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$build" -j "$cores" --target "${targets[@]}"
else
  cmake --build "$build" -j "$cores"
fi
build=$(cd "$build" && pwd)
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/tests/fuzz/fuzz_*; do
    [ -f "$program" ] && [ -x "$program" ] && targets+=("$(basename "$program")")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz target was built" >&2; exit 2; }
mkdir -p "$build/logs" "$build/findings"

# Prints a failing input, so that the CI log alone is enough to reproduce the finding.
show_input() {
  local file=$1 target=$2
  echo "---- input $file ($(wc -c <"$file") bytes)"
  echo "hex:"
  od -An -v -tx1 "$file" | tr -s ' ' | sed 's/^ //'
  echo "base64:"
  base64 -w 76 "$file"
  echo "to reproduce: base64 -d > finding <<'EOF' (the lines above) EOF, then"
  echo "  $build/tests/fuzz/$target finding"
  echo "to keep it as a regression input: cp finding tests/fuzz/regressions/$target/NAME"
}

# Replays the checked-in inputs of one target, then fuzzes it; the log says what happened.
run_target() {
  local target=$1 log=$build/logs/$1.log
  local program=$build/tests/fuzz/$target
  local inputs=()
  local folder file
  for folder in "$root/tests/fuzz/corpus/$target" "$root/tests/fuzz/regressions/$target"; do
    [ -d "$folder" ] || continue
    for file in "$folder"/*; do
      [ -f "$file" ] && inputs+=("$file")
    done
  done
  : >"$log"
  if [ ${#inputs[@]} -gt 0 ]; then
    echo "== replay of ${#inputs[@]} checked-in inputs" >>"$log"
    "$program" -timeout=$timeout -rss_limit_mb=$rss_limit "${inputs[@]}" >>"$log" 2>&1 || {
      echo "REPLAY FAILED" >>"$log"
      return 1
    }
  fi
  [ "$seconds" -gt 0 ] || return 0
  echo "== fuzzing for $seconds s, seed $seed" >>"$log"
  mkdir -p "$build/corpus/$target"
  rm -f "$build/findings/$target"-*
  local corpora=("$build/corpus/$target")
  [ -d "$root/tests/fuzz/corpus/$target" ] && corpora+=("$root/tests/fuzz/corpus/$target")
  "$program" -seed="$seed" -max_total_time="$seconds" -timeout=$timeout \
      -rss_limit_mb=$rss_limit -print_final_stats=1 \
      -artifact_prefix="$build/findings/$target-" "${corpora[@]}" >>"$log" 2>&1
}

# Makes a minimised seed corpus of one target in tests/fuzz/corpus/<target>.
seed_target() {
  local target=$1 log=$build/logs/$1-seed.log
  local program=$build/tests/fuzz/$target
  local scratch=$build/seed/$target out=$root/tests/fuzz/corpus/$target
  rm -rf "$scratch" && mkdir -p "$scratch" "$out"
  "$program" -seed="$seed" -max_len=512 -max_total_time="$seconds" -timeout=$timeout \
      -rss_limit_mb=$rss_limit "$scratch" >"$log" 2>&1
  rm -f "$out"/*
  # Minimised for edges alone (not hit counts): a few dozen to a few hundred inputs per target.
  "$program" -merge=1 -use_counters=0 -max_len=512 -timeout=$timeout -rss_limit_mb=$rss_limit \
      "$out" "$scratch" >>"$log" 2>&1
  echo "$target: $(ls "$out" | wc -l) inputs, $(du -sk "$out" | cut -f1) kB in tests/fuzz/corpus/$target"
}

if [ $seeding -eq 1 ]; then
  for target in "${targets[@]}"; do seed_target "$target" & done
  wait
  exit 0
fi

jobs=${MORVANE_FUZZ_JOBS:-$cores}
[ "$jobs" -ge 1 ] || jobs=1
echo "fuzz: ${#targets[@]} targets (${targets[*]}), replay then $seconds s each, seed $seed," \
     "timeout $timeout s, $jobs at a time"
failed=()
running=0
for target in "${targets[@]}"; do
  if [ $running -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  rm -f "$build/logs/$target.status"
  (status=0; run_target "$target" || status=$?; echo $status >"$build/logs/$target.status") &
  running=$((running + 1))
done
wait
for target in "${targets[@]}"; do
  log=$build/logs/$target.log
  if [ "$(cat "$build/logs/$target.status" 2>/dev/null)" = 0 ]; then
    replayed=$(grep -a -c '^Executed ' "$log" || true)
    stats=$(grep -a -E 'stat::number_of_executed_units' "$log" | sed 's/.*: *//' || true)
    if [ "$seconds" -gt 0 ]; then
      echo "$target: $replayed checked-in inputs replayed, ${stats:-0} fuzzed inputs, no finding"
    else
      echo "$target: $replayed checked-in inputs replayed, no finding"
    fi
    continue
  fi
  failed+=("$target")
  echo "==== $target: FINDING (full log: $log)"
  grep -a -B2 -A25 -E 'invariant broken|==ERROR|ERROR: libFuzzer|SUMMARY|Fuzzer: |REPLAY FAILED|deadly signal' \
      "$log" | head -60
  if grep -q '^REPLAY FAILED' "$log"; then
    # The input that failed is the one whose run started last.
    file=$(grep -a -E '^Running: ' "$log" | tail -1 | sed 's/^Running: //')
    [ -n "$file" ] && [ -f "$file" ] && show_input "$file" "$target"
  fi
  for file in "$build/findings/$target"-*; do
    [ -f "$file" ] && show_input "$file" "$target"
  done
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no finding in ${#targets[@]} targets"
