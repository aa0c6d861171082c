#!/usr/bin/env bash
# Runs every tcltest file and the unit tests under valgrind's memcheck, against a build of the
# library in build-memcheck (MORVANE_MEMCHECK_DIR overrides it). Fails when memcheck reports an
# invalid access, a use of an undefined value or a definitely lost block, and when a test fails
# under valgrind. Tcl's threaded allocator is replaced (tcl_malloc.so, preloaded) so that every
# Tcl_Alloc block is a block of its own that memcheck can follow. Logs: <build>/memcheck/.
#   tests/memcheck.sh [pattern]     only the .test files whose name matches the glob pattern
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=${MORVANE_MEMCHECK_DIR:-build-memcheck}
tclsh=${MORVANE_TCLSH:-tclsh}
jobs=$(nproc 2>/dev/null || echo 2)
pattern=${1:-*}
bash tools/setup.sh memcheck
command -v valgrind >/dev/null || { echo "memcheck.sh needs valgrind (tools/setup.sh memcheck installs it)" >&2; exit 2; }

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
build=$(cd "$build" && pwd)
logs=$build/memcheck
rm -rf "$logs" && mkdir -p "$logs"
cc -shared -fPIC -O1 -g -o "$build/tcl_malloc.so" tests/driver/tcl_malloc.c

memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
          --show-leak-kinds=definite --errors-for-leak-kinds=definite --track-origins=yes
          --num-callers=40 --suppressions="$source_dir/tests/memcheck.supp")
# MORVANE_MEMCHECK tells refcount.test that memory is not measured here.
export MORVANE_SOURCE_DIR=$source_dir MORVANE_BINARY_DIR=$build MORVANE_MEMCHECK=1

# Runs one command under memcheck with its log in $logs/<name>.log, prints the outcome and
# records a failure (memcheck finding or failed test) as $logs/<name>.failed.
check() {
  local name=$1; shift
  local status=0
  LD_PRELOAD=$build/tcl_malloc.so "${memcheck[@]}" --log-file="$logs/$name.log" "$@" \
      >"$logs/$name.out" 2>&1 || status=$?
  case $status in
    0) echo "clean    $name" ;;
    99) echo "MEMCHECK $name: see $logs/$name.log"; touch "$logs/$name.failed" ;;
    *) echo "FAILED   $name (status $status): see $logs/$name.out"; touch "$logs/$name.failed" ;;
  esac
}

# The test files run in parallel, jobs at a time.
for file in tests/$pattern.test; do
  [ -e "$file" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  # In the build folder, as under CTest: the tests make their temporary files there.
  (cd "$build" && check "tcl.$(basename "$file" .test)" "$tclsh" "$source_dir/tests/run.tcl" \
      "$build" "$source_dir/$file") &
done
if [ -x "$build/tests/morvane_unit" ] && [ "$pattern" = "*" ]; then
  check unit "$build/tests/morvane_unit" &
fi
wait
if compgen -G "$logs/*.failed" >/dev/null; then
  exit 1
fi
echo "memcheck: no invalid access, no definite leak, every test passed"
