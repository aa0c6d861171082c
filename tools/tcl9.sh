#!/usr/bin/env bash
# Makes Tcl 9.0 and Tk 9.0 available on a Debian 12 machine, which packages only Tcl 8.6, and
# prints the folder they are installed in (bin/tclsh9.0, bin/wish9.0, lib/libtcl9.0.so,
# lib/libtclstub.a, include/tcl.h).
#   tools/tcl9.sh [--print-key]
# The sources are Debian 13's source packages tcl9.0 and tk9.0 (their upstream tarballs),
# fetched by apt from the same package registry as Debian 12's packages, through a private apt
# configuration that leaves the machine's own sources and package lists alone. They are built
# with Debian 12's compiler and X11 libraries (tools/setup.sh tcl9 installs what that needs) into
# a cache folder, one prefix for each pair of Debian versions, which later runs on the machine
# reuse: a first run took 37 s on 4 cores and 56 s on 2 here, a cached one under a second (the
# package list's refresh). Without the registry a cached prefix is used as it is.
# --print-key prints the versions' key (tcl9.0 and tk9.0 Debian versions) and builds nothing.
# MORVANE_TCL9_CACHE overrides the cache folder (default ${XDG_CACHE_HOME:-~/.cache}/morvane).
# The Tcl built looks for packages where Debian 13's tcl9.0 does (/usr/lib/tcltk,
# /usr/share/tcltk, /usr/local/lib/tcltk, ...), before its own lib folder, so that an install
# into /usr/local or /usr is found by it as by Debian's own Tcl.
set -euo pipefail

# Raised when the way the prefix is built changes, so that an older cached one is rebuilt.
recipe=2

cache=${MORVANE_TCL9_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/morvane}
mkdir -p "$cache/apt/lists/partial" "$cache/apt/cache/archives/partial" "$cache/apt/etc/parts"
say() { echo "tcl9.sh: $*" >&2; }

# One run at a time: two jobs started together would otherwise build into the same prefix.
exec 9>"$cache/tcl9.lock"
flock 9

cat >"$cache/apt/etc/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main
EOF
# The downloads go to folders of this user's, which apt's sandbox user may not enter.
apt_options=(-o "Dir::Etc::SourceList=$cache/apt/etc/sources.list"
             -o "Dir::Etc::SourceParts=$cache/apt/etc/parts" -o "Dir::State::Lists=$cache/apt/lists"
             -o "Dir::Cache=$cache/apt/cache" -o "APT::Sandbox::User=$(id -un)" -qq)

source_version() {
  apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null |
    sed -n 's/^Version: //p' | sort -V | tail -1
}

key=
if apt-get "${apt_options[@]}" update >/dev/null 2>"$cache/apt/update.log"; then
  tcl_version=$(source_version tcl9.0)
  tk_version=$(source_version tk9.0)
  [ -n "$tcl_version" ] && [ -n "$tk_version" ] && key="tcl$tcl_version-tk$tk_version-r$recipe"
fi
if [ -z "$key" ]; then
  # No registry: the newest prefix already built will do.
  key=$(ls "$cache" | sed -n "s/^\(tcl.*-r$recipe\)\.done$/\1/p" | sort -V | tail -1)
  if [ -z "$key" ]; then
    say "cannot read Debian 13's source packages tcl9.0 and tk9.0 (see $cache/apt/update.log)," \
        "and no Tcl 9 was built here before"
    exit 1
  fi
  say "package registry not reachable; using the Tcl 9 built before ($key)"
fi
if [ "${1:-}" = --print-key ]; then echo "$key"; exit 0; fi

prefix=$cache/$key
if [ -f "$prefix.done" ] && [ -x "$prefix/bin/tclsh9.0" ] && [ -x "$prefix/bin/wish9.0" ]; then
  echo "$prefix"
  exit 0
fi

started=$(date +%s)
work=$(mktemp -d "$cache/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
say "building Tcl/Tk 9.0 ($key) into $prefix"
rm -rf "$prefix"
(cd "$work" && apt-get "${apt_options[@]}" source --download-only tcl9.0 tk9.0) >/dev/null
tar -xzf "$work"/tcl9.0_*.orig.tar.gz -C "$work"
tar -xzf "$work"/tk9.0_*.orig.tar.gz -C "$work"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 4 ] || jobs=4
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
package_path="/usr/local/lib/tcltk:/usr/local/share/tcltk:/usr/lib/tcltk/$multiarch:/usr/lib/tcltk"
package_path+=":/usr/share/tcltk:$prefix/lib"
build() {  # folder configure-arguments...
  local folder=$1
  shift
  (cd "$folder/unix" &&
     TCL_PACKAGE_PATH=$package_path ./configure --prefix="$prefix" --enable-threads "$@" &&
     make -j "$jobs" && make install) >"$work/$(basename "$folder").log" 2>&1 || {
    say "building $(basename "$folder") failed; the end of its log:"
    tail -20 "$work/$(basename "$folder").log" >&2
    exit 1
  }
}
# Without zipfs, as Debian builds it: the script library and encodings are plain files in
# lib/tcl9.0, found by every program that links libtcl9.0, not only by tclsh9.0 and wish9.0.
build "$(echo "$work"/tcl9.0*/)" --disable-zipfs
build "$(echo "$work"/tk9.0*/)" --with-tcl="$prefix/lib"
touch "$prefix.done"
say "built in $(( $(date +%s) - started )) s"
echo "$prefix"
