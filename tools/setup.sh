#!/usr/bin/env bash
# Installs the Debian packages that a job needs and the machine lacks, so that the README's
# two commands work on a fresh machine. Used by tools/demo.sh, tools/test.sh and .ci/run.
#   tools/setup.sh [--dry-run] [--list] job...
# Jobs (each includes the ones before it where it says so):
#   demo    build the library and the tools, run morvane-diff on the bundled examples
#   test    demo, plus everything the whole test suite uses (viewer under Xvfb, GNU diff, patch,
#           ed, git, screenshots, tcllib's doctools for the manual, Thread for interpreter cancel
#           tests)
#   tcl9    test, plus what tools/tcl9.sh needs to build Tcl/Tk 9.0 from Debian 13's sources
#           (X11's headers for Tk, zlib's for Tcl)
#   ci      test and tcl9, plus clang, its sanitizer and fuzzer runtime and llvm-symbolizer
#   bench   test, plus the benchmarks' peers
#   memcheck test, plus valgrind
# Installs with apt-get as root, through sudo otherwise; without either it prints what to
# install and exits 1. --dry-run prints what would be installed (and apt's simulation of it)
# and changes nothing; --list prints the missing packages, one a line, and changes nothing.
# MORVANE_DPKG_ADMINDIR reads installed packages from another dpkg database (for checking
# what a machine without the prerequisites would get).
set -euo pipefail

mode=install
jobs=()
for word in "$@"; do
  case $word in
    --dry-run) mode=dry-run ;;
    --list) mode=list ;;
    demo|test|tcl9|ci|bench|memcheck) jobs+=("$word") ;;
    *) echo "setup.sh: unknown word '$word' (jobs: demo test tcl9 ci bench memcheck; --dry-run, --list)" >&2
       exit 2 ;;
  esac
done
[ ${#jobs[@]} -gt 0 ] || jobs=(test)

# make is only recommended by cmake, and an install without recommends cannot build without it.
demo_packages=(cmake make g++ binutils tcl tcl-dev)
test_packages=(libgtest-dev tk diffutils patch ed git xvfb x11-apps xdotool imagemagick tcllib
               tcl-thread python3 man-db)
tcl9_packages=(libx11-dev libxft-dev libxss-dev zlib1g-dev)
ci_packages=(clang libclang-rt-dev llvm)
bench_packages=(python3-diff-match-patch)
memcheck_packages=(valgrind)

wanted=()
for job in "${jobs[@]}"; do
  wanted+=("${demo_packages[@]}")
  case $job in
    test) wanted+=("${test_packages[@]}") ;;
    tcl9) wanted+=("${test_packages[@]}" "${tcl9_packages[@]}") ;;
    ci) wanted+=("${test_packages[@]}" "${tcl9_packages[@]}" "${ci_packages[@]}") ;;
    bench) wanted+=("${test_packages[@]}" "${bench_packages[@]}") ;;
    memcheck) wanted+=("${test_packages[@]}" "${memcheck_packages[@]}") ;;
  esac
done

admindir=()
[ -z "${MORVANE_DPKG_ADMINDIR:-}" ] || admindir=(--admindir="$MORVANE_DPKG_ADMINDIR")
installed() {
  dpkg-query "${admindir[@]}" -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup.sh: not a Debian system; make sure these (Debian names) or their equivalents are" \
       "installed: ${wanted[*]}" >&2
  exit 0
fi

# clang's sanitizer and fuzzer runtime comes in a package named after clang's major version.
clang_runtime() {
  local major
  major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)
  [ -n "$major" ] || major=$(apt-cache depends clang 2>/dev/null |
                             sed -n 's/.*Depends: clang-\([0-9]*\)$/\1/p' | head -1)
  echo "libclang-rt-${major:-14}-dev"
}

need=()
for pkg in "${wanted[@]}"; do
  [ "$pkg" != libclang-rt-dev ] || pkg=$(clang_runtime)
  case " ${need[*]} " in *" $pkg "*) continue ;; esac
  installed "$pkg" || need+=("$pkg")
done

fix_tclsh() {
  # Debian's tcl package provides tclsh; a machine with tcl8.6 alone has only tclsh8.6.
  if ! command -v tclsh >/dev/null 2>&1 && command -v tclsh8.6 >/dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ]; then ln -s "$(command -v tclsh8.6)" /usr/local/bin/tclsh
    else echo "setup.sh: tclsh is missing; link it to tclsh8.6 or install Debian's tcl" >&2; fi
  fi
}

case $mode in
  list)
    [ ${#need[@]} -eq 0 ] || printf '%s\n' "${need[@]}"
    exit 0 ;;
  dry-run)
    if [ ${#need[@]} -eq 0 ]; then
      echo "setup.sh: nothing to install for: ${jobs[*]}"
    else
      echo "setup.sh: would install for ${jobs[*]}: ${need[*]}"
      apt_options=()
      [ -z "${MORVANE_DPKG_ADMINDIR:-}" ] ||
        apt_options=(-o "Dir::State::status=$MORVANE_DPKG_ADMINDIR/status")
      apt-get "${apt_options[@]}" -s install --no-install-recommends "${need[@]}" 2>&1 |
        grep -E '^(Inst|E:|[0-9]+ upgraded)' || true
    fi
    exit 0 ;;
esac

if [ ${#need[@]} -eq 0 ]; then
  fix_tclsh
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  {
    echo "setup.sh: these Debian packages are missing, and installing them needs root or sudo:"
    printf '    %s\n' "${need[@]}"
    echo "Install them as root with:"
    echo "    apt-get update && apt-get install --no-install-recommends ${need[*]}"
  } >&2
  exit 1
fi
echo "setup.sh: installing ${need[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fix_tclsh
