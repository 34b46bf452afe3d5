#!/usr/bin/env bash
# The Windows package (a ZIP made by CPack) as a user unpacks it: its
# contents; an example built against the unpacked package with the mingw
# toolchain and run under Wine, whose picture is the one the same example
# built in the tree saves; dusktool.exe from it; and the demo started
# through bin\duskline.cmd from another folder, which enters the run folder.
#   windows_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
source "$source_dir/tests/e2e/lib/wine.bash"
wine=$DUSK_WINE64
work=$(mktemp -d "${TMPDIR:-/tmp}/duskline-winpkg.XXXXXX")
demo=
cleanup() {
    [ -n "$demo" ] && kill "$demo" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# The configuration this build was made with: the toolchain and the
# dependencies' prefixes, which the example's build needs too.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
toolchain=$(cache_value CMAKE_TOOLCHAIN_FILE)
deps=$(cache_value CMAKE_PREFIX_PATH)
[ -f "$toolchain" ] || fail "the build names no toolchain file"

echo "== the package"
(cd "$build" && cpack -G ZIP -B "$work/zip" >"$work/cpack.log") || { cat "$work/cpack.log" >&2; fail "cpack"; }
zip=$(ls "$work"/zip/*.zip)
[ "$(basename "$zip")" = "duskline-$(cache_value CMAKE_PROJECT_VERSION)-win64.zip" ] || fail "package named $(basename "$zip")"
python3 -m zipfile -l "$zip" | awk 'NR > 1 {print $1}' >"$work/contents"
top=$(basename "$zip" .zip)
for f in lib/libdusk.a lib/cmake/dusk/duskConfig.cmake lib/cmake/dusk/duskConfigVersion.cmake \
         lib/cmake/dusk/duskTargets.cmake lib/pkgconfig/dusk.pc \
         include/dusk/texture/Texture.h include/dusk/resources/DataBuffer.h include/dusk/glext/Extensions.h \
         bin/dusktool.exe bin/duskline.cmd \
         share/duskline/demos/duskline/duskline.exe share/duskline/demos/duskline/duskline.vsh \
         share/duskline/demos/duskline/duskline.fsh share/duskline/demos/duskline/random.bmp \
         share/duskline/demos/duskline/cet.bmp share/duskline/demos/duskline/paper.dds \
         share/duskline/Textures/oak.bmp share/duskline/Textures/block.bmp share/duskline/Textures/Oxidated.jpg; do
    grep -qx "$top/$f" "$work/contents" || fail "the package lacks $f"
done
# Only what a user of the package needs: no internal headers, no tests, no
# build-time programs.
! grep -E "/internal/|/tests/|texgen|\.pdb$" "$work/contents" || fail "the package holds the files above"
python3 -m zipfile -e "$zip" "$work/unpacked"
pkg=$work/unpacked/$top

echo "== an example against the unpacked package"
cp -r "$source_dir/examples" "$work/examples"
cmake -S "$work/examples" -B "$work/example-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PREFIX_PATH="$pkg;$deps" >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "configure"; }
cmake --build "$work/example-build" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; fail "build"; }
exe=$work/example-build/render_to_texture.exe
[ -f "$exe" ] || fail "no render_to_texture.exe"
# It found the package's library, not the build tree's.
grep -q "$pkg" "$work/example-build/CMakeCache.txt" || fail "the example did not use the unpacked package"

export WINEDEBUG=-all LIBGL_ALWAYS_SOFTWARE=1
cd "$work"
"$wine" "$exe" --frames 3 a.tga 2>"$work/example.err" | tr -d '\r' | grep -qx "saved a.tga" ||
    { cat "$work/example.err" >&2; fail "the example did not save its picture"; }
# The same picture as the example built in the tree, against the build's own
# library, draws (when the build made the examples).
if [ -f "$build/examples/render_to_texture.exe" ]; then
    "$wine" "$build/examples/render_to_texture.exe" --frames 3 b.tga 2>/dev/null | tr -d '\r' | grep -qx "saved b.tga" ||
        fail "the tree's example did not save its picture"
    cmp -s a.tga b.tga || fail "the example built against the package draws another picture than the tree's"
else
    [ -s a.tga ] || fail "a.tga is empty"
fi

echo "== dusktool.exe from the package"
"$wine" "$pkg/bin/dusktool.exe" info a.tga | tr -d '\r' >"$work/info" || fail "dusktool info ended with $?"
grep -q "a.tga" "$work/info" || { cat "$work/info" >&2; fail "dusktool info says nothing of a.tga"; }

echo "== the demo through bin\\duskline.cmd, from another folder"
[ -n "${DISPLAY:-}" ] || fail "no X display for the demo"
mkdir -p "$work/elsewhere"
(cd "$work/elsewhere" && exec "$wine" cmd /c "$(WINEDEBUG=-all "$wine" winepath -w "$pkg/bin/duskline.cmd" 2>/dev/null | tr -d '\r')") \
    >"$work/demo.out" 2>"$work/demo.err" &
demo=$!
wid=
for i in $(seq 1 600); do
    wid=$(xdotool search --onlyvisible --name "^OpenGL duskline effect\$" 2>/dev/null | head -n 1 || true)
    [ -n "$wid" ] && break
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
done
[ -n "$wid" ] || { cat "$work/demo.out" "$work/demo.err" >&2; fail "the packaged demo showed no window"; }
sleep 1
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
xdotool key q
for i in $(seq 1 200); do
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$demo" 2>/dev/null && fail "q did not end the packaged demo"
wait "$demo" && code=0 || code=$?
demo=
[ "$code" = 0 ] || fail "the launcher ended with $code"
# Every image and shader loaded: the start-up lines and nothing on standard error.
grep -qx "Render scene with duskline effect" <(tr -d '\r' <"$work/demo.out") ||
    { cat "$work/demo.out" >&2; fail "the packaged demo did not start its scene"; }
own_stderr "$work/demo.err" >"$work/demo.err.own"
[ ! -s "$work/demo.err.own" ] || { cat "$work/demo.err.own" >&2; fail "the packaged demo complained"; }
echo "windows package: ok"
