#!/usr/bin/env bash
# Builds Morvane against Tcl/Tk 9.0 with warnings as errors into build-tcl9 and runs the whole
# test suite there. Debian 12 packages only Tcl 8.6: tools/tcl9.sh builds Tcl/Tk 9.0 from
# Debian 13's source packages into a cache folder, once per machine. MORVANE_TCL9_BUILD_DIR
# overrides the build folder; when the Tcl 8.6 build (MORVANE_BUILD_DIR, default build) exists,
# the install test puts both libraries into one folder and loads each with its own Tcl.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh tcl9
prefix=$(bash tools/tcl9.sh)
build=${MORVANE_TCL9_BUILD_DIR:-build-tcl9}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_WERROR=ON \
    -DTCL_INCLUDE_PATH="$prefix/include" -DTCL_LIBRARY="$prefix/lib/libtcl9.0.so" \
    -DTCL_STUB_LIBRARY="$prefix/lib/libtclstub.a" -DTCL_TCLSH="$prefix/bin/tclsh9.0" >/dev/null
cmake --build "$build" -j "$jobs"
other=${MORVANE_BUILD_DIR:-build}
if [ -f "$other/CMakeCache.txt" ]; then
  MORVANE_OTHER_BUILD_DIR=$(cd "$other" && pwd)
  export MORVANE_OTHER_BUILD_DIR
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs"
