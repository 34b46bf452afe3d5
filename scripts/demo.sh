#!/usr/bin/env bash
# Builds the demo and runs it. Without a display it runs the demo under Xvfb
# for a few seconds and saves a screenshot.
#
# Only what the demo needs is installed (DUSK_DEMO_PACKAGES) and built (the
# library, the program and its run folder; no tests, benchmarks or examples),
# in a build folder of its own, build-demo/, so that the configuration of
# build/, which scripts/test.sh builds with the tests, is left alone.
#
# scripts/demo.sh --windows [--check] runs the Windows build's demo under
# Wine instead (scripts/windows-demo.sh).
set -euo pipefail
source "$(dirname "$0")/common.sh"
if [ "${1:-}" = "--windows" ]; then
  shift
  exec bash "$DUSK_ROOT/scripts/windows-demo.sh" "$@"
fi

build="$DUSK_ROOT/build-demo"
dusk_install_packages "${DUSK_DEMO_PACKAGES[@]}"
echo "== configuring $build"
cmake -S "$DUSK_ROOT" -B "$build" -G Ninja -DBUILD_TESTING=OFF \
  -DDUSK_BUILD_BENCHMARKS=OFF -DDUSK_BUILD_EXAMPLES=OFF >/dev/null
echo "== building the demo"
cmake --build "$build" --target duskline duskline-run-folder
# The staged run folder: the shaders and the demo's images, with the shared
# textures one level up at ../../Textures.
rundir="$build/run/demos/duskline"
for f in duskline.vsh duskline.fsh random.bmp cet.bmp paper.dds \
         ../../Textures/oak.bmp ../../Textures/block.bmp ../../Textures/Oxidated.jpg; do
  [ -f "$rundir/$f" ] || { echo "The build left no $rundir/$f" >&2; exit 1; }
done

if [ -n "${DISPLAY:-}" ]; then
  echo "== running the demo in $rundir (Escape or Q quits)"
  cd "$rundir" && exec "$build/duskline" "$@"
fi

dusk_ensure_display
echo "== running the demo under Xvfb ($DISPLAY) for 4 seconds, for a screenshot"
shot="$build/duskline-screenshot.png"
(cd "$rundir" && exec "$build/duskline" "$@") &
pid=$!
sleep 4
wid=$(xdotool search --pid "$pid" --name "OpenGL duskline effect" 2>/dev/null | head -n 1 || true)
if [ -n "$wid" ]; then
  # Without a window manager the window sits at (-1, -1), one pixel off the
  # screen; move it into view so the grab holds all of it.
  xdotool windowmove --sync "$wid" 0 0 2>/dev/null || true
  sleep 0.5
  import -window "$wid" "$shot"
else
  import -window root "$shot"
fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "Screenshot saved to $shot"
