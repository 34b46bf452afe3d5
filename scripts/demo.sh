#!/usr/bin/env bash
# Builds the demo and runs it. Without a display it runs the demo under Xvfb
# for a few seconds and saves a screenshot.
set -euo pipefail
source "$(dirname "$0")/common.sh"

dusk_install_packages
dusk_build "$DUSK_ROOT/build"
# The staged run folder: the shaders and the demo's images, with the shared
# textures one level up at ../../Textures.
rundir="$DUSK_ROOT/build/run/demos/duskline"
[ -d "$rundir" ] || rundir="$DUSK_ROOT/build/run"
[ -d "$rundir" ] || rundir="$DUSK_ROOT/build"

if [ -n "${DISPLAY:-}" ]; then
  cd "$rundir" && exec "$DUSK_ROOT/build/duskline" "$@"
fi

dusk_ensure_display
shot="$DUSK_ROOT/build/duskline-screenshot.png"
(cd "$rundir" && exec "$DUSK_ROOT/build/duskline" "$@") &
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
