#!/usr/bin/env bash
# Counts what the library makes of every KTX and KTX2 file in the Debian
# packages that ship them (piglit, open3d-gui-data, qtwayland5-examples):
# the files loaded, by format, and the files refused, by reason.
# Run by hand, never by the tests:
#   scripts/count-ktx.sh BUILD_DIR [SCRATCH_DIR]
# BUILD_DIR holds a build with tools/dusktool/dusktool; the packages are
# fetched (apt-get download, no install) and unpacked under SCRATCH_DIR
# (a new temporary folder by default), which is left in place.
set -euo pipefail
build=$(cd "${1:?usage: scripts/count-ktx.sh BUILD_DIR [SCRATCH_DIR]}" && pwd)
scratch=${2:-$(mktemp -d)}
mkdir -p "$scratch/x"
cd "$scratch"
packages=(piglit open3d-gui-data qtwayland5-examples)
for p in "${packages[@]}"; do
  ls "${p}"_*.deb >/dev/null 2>&1 || apt-get download "$p" >/dev/null
done
for deb in *.deb; do dpkg-deb -x "$deb" x; done
echo "== packages: $(for d in *.deb; do dpkg-deb -f "$d" Package Version | paste -sd' '; done | paste -sd';' -)"
cd x
find . -type f \( -iname '*.ktx' -o -iname '*.ktx2' \) | sort >../files.txt
total=$(wc -l <../files.txt)
# One process for all: dusktool prints a line for each file read, a reason
# line for each refused.
xargs -d '\n' "$build/tools/dusktool/dusktool" info <../files.txt >../loaded.txt 2>../refused.txt || true
loaded=$(wc -l <../loaded.txt)
refused=$(grep -c '^dusktool: ' ../refused.txt || true)
echo "== $total files: $loaded loaded, $refused refused"
echo "== loaded, by format (components, OpenGL format, levels):"
sed 's/^[^:]*: [0-9]*x[0-9]*, //' ../loaded.txt | sort | uniq -c | sort -rn
echo "== refused, by reason:"
grep '^dusktool: ' ../refused.txt | sed 's/^dusktool: [^:]*: //' | sort | uniq -c | sort -rn
