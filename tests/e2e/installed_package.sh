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
