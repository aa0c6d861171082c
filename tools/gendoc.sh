#!/usr/bin/env bash
# Generates the manual pages from their doctools sources: every doc/NAME.man gives the nroff
# page doc/NAME.SECTION (the section named in its manpage_begin: n for the package, 1 for the
# tools) and the Markdown page doc/NAME.md. The generated files are committed; tests/manual.test
# checks that they are up to date. Needs tcllib's dtplite (Debian package tcllib).
#   tools/gendoc.sh [output folder]     (default: doc itself)
set -euo pipefail
cd "$(dirname "$0")/../doc"
out=${1:-.}
mkdir -p "$out"
out=$(cd "$out" && pwd)
command -v dtplite >/dev/null || { echo "gendoc.sh needs dtplite (apt-get install tcllib)" >&2; exit 2; }
for source in *.man; do
  read -r name section < <(sed -n 's/^\[manpage_begin \([^ ]*\) \([^ ]*\) .*/\1 \2/p' "$source")
  [ -n "${section:-}" ] || { echo "gendoc.sh: $source has no [manpage_begin NAME SECTION VERSION]" >&2; exit 1; }
  # dtplite names the source in what it writes: run it here on the plain file name, so that
  # the output does not depend on where the tree is.
  dtplite -o "$out/$name.$section" nroff "$source"
  # The examples' TABs (the header lines of a diff) need tab stops past the four that
  # doctools sets for an example block: every 8 columns, as a terminal shows them.
  sed -i 's/^\.ta \.25i \.5i \.75i 1i$/.ta T 8n/' "$out/$name.$section"
  dtplite -o "$out/$name.md" markdown "$source"
done
