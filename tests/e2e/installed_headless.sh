#!/usr/bin/env bash
# A build for EGL, installed into a temporary prefix: the headless example
# builds against the package with find_package and with pkg-config, neither
# of which names GLUT, X11 or GLX, and both run with no X display.
#   installed_headless.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/dusk/glext/HeadlessContext.h"
cp -r "$source_dir/examples" "$work/examples"

cmake -S "$work/examples" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
interface=$(grep -h "INTERFACE_LINK_LIBRARIES" "$prefix"/lib*/cmake/dusk/duskTargets.cmake)
! grep -qiE "glut|X11|GLX" <<<"$interface" || { echo "the package's link interface: $interface" >&2; exit 1; }

export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name dusk.pc | head -n 1)")
flags=$(pkg-config --cflags --libs dusk)
! grep -qiE "glut|X11|GLX" <<<"$flags" || { echo "pkg-config gives: $flags" >&2; exit 1; }
c++ -std=c++17 -I"$work/examples" "$work/examples/headless_render.cpp" $flags -o "$work/headless-pc"

png="$source_dir/../shared/corpus/png/pngsuite/basn2c08.png"
[ -f "$png" ] || { echo "no corpus picture at $png: the builds only"; exit 0; }
cd "$work"
env -u DISPLAY "$work/cmake-build/headless_render" "$png" a.tga | grep -qx "saved a.tga"
env -u DISPLAY "$work/headless-pc" "$png" b.tga | grep -qx "saved b.tga"
cmp a.tga b.tga
echo "installed headless package: ok"
