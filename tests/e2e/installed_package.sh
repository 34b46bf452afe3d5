#!/usr/bin/env bash
# Installs the library into a temporary prefix and builds the examples against
# the installed package, outside the source tree: once with find_package and
# once with pkg-config. Then runs one of each for a few frames.
#   installed_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/dusk/texture/Texture.h"
test -f "$prefix/lib/cmake/dusk/duskConfig.cmake" || test -n "$(find "$prefix" -name duskConfig.cmake)"
test -x "$prefix/bin/duskline"

# A copy of the examples, away from the source tree.
cp -r "$source_dir/examples" "$work/examples"

echo "== find_package"
cmake -S "$work/examples" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
for e in zip_texture normal_map render_to_texture texture_grid; do test -x "$work/cmake-build/$e"; done

echo "== pkg-config"
pcdir=$(dirname "$(find "$prefix" -name dusk.pc | head -n 1)")
export PKG_CONFIG_PATH=$pcdir
flags=$(pkg-config --cflags --libs dusk)
c++ -std=c++17 -I"$work/examples" "$work/examples/render_to_texture.cpp" $flags -o "$work/rtt-pc"

echo "== a RAR source, from a program moved elsewhere"
# The library carries its RAR reader program: nothing is installed for it,
# and a program linked against the package reads RAR archives wherever it
# lies, without linking libarchive itself.
! grep -q archive <<<"$flags"
python3 "$source_dir/resources/tests/tools/rar5.py" "$work/notes.rar" "notes/a.txt=read from a RAR archive"
cat >"$work/rar_read.cpp" <<'CPP'
#include <cstdio>
#include <memory>
#include "resources/DataBuffer.h"
#include "core/FailureReason.h"
#include "resources/RarFileSystem.h"
#include "resources/Resources.h"
int main(int, char** argv) {
    if (!dusk::addRarSource(argv[1])) return std::printf("%s\n", dusk::lastFailureReason().c_str()), 1;
    std::unique_ptr<dusk::DataBuffer> b(dusk::loadResource("NOTES\\A.TXT"));
    if (!b || !b->isValid()) return std::printf("%s\n", dusk::lastFailureReason().c_str()), 1;
    std::fwrite(b->ptrAt(0), 1, size_t(b->getLength()), stdout);
    return 0;
}
CPP
c++ -std=c++17 "$work/rar_read.cpp" $flags -o "$work/rar_read"
mkdir -p "$work/moved"
mv "$work/rar_read" "$work/moved/"
[ "$(cd / && "$work/moved/rar_read" "$work/notes.rar")" = "read from a RAR archive" ]

echo "== run"
export LIBGL_ALWAYS_SOFTWARE=1
cd "$work"
"$work/cmake-build/render_to_texture" --frames 3 a.tga | grep -q "saved a.tga"
"$work/rtt-pc" --frames 3 b.tga | grep -q "saved b.tga"
cmp a.tga b.tga
echo "== the installed demo, started from another folder"
# The launcher on the PATH enters the run folder: every image and shader loads.
mkdir -p "$work/elsewhere"
(cd "$work/elsewhere" && PATH="$prefix/bin:$PATH" exec duskline) >"$work/demo.out" 2>"$work/demo.err" &
demo=$!
for i in $(seq 1 600); do
    xdotool search --onlyvisible --pid "$demo" >/dev/null 2>&1 && break
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
done
sleep 1
kill -0 "$demo" 2>/dev/null || { cat "$work/demo.out" "$work/demo.err" >&2; echo "the installed demo ended" >&2; exit 1; }
kill "$demo"
wait "$demo" 2>/dev/null || true
if [ -s "$work/demo.err" ]; then
    echo "the installed demo, started from another folder, printed:" >&2
    cat "$work/demo.err" >&2
    exit 1
fi
grep -q "^Render scene with duskline effect$" "$work/demo.out"

echo "== Debian package"
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/*.deb)
dpkg-deb -f "$deb" Depends | grep -q "libpng16-16"
contents=$(dpkg-deb -c "$deb")
grep -q "bin/duskline$" <<<"$contents"
grep -q "libexec/duskline/duskline$" <<<"$contents"
grep -q "bin/dusktool$" <<<"$contents"
grep -q "include/dusk/texture/Texture.h$" <<<"$contents"
echo "installed package: ok"
