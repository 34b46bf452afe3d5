#!/usr/bin/env bash
# Builds the demo and runs it. Without a display it runs the demo under Xvfb
# for a few seconds and saves a screenshot.
set -euo pipefail
source "$(dirname "$0")/common.sh"

dusk_install_packages
dusk_build "$DUSK_ROOT/build"
rundir="$DUSK_ROOT/build/run"
[ -d "$rundir" ] || rundir="$DUSK_ROOT/build"

if [ -n "${DISPLAY:-}" ]; then
  cd "$rundir" && exec "$DUSK_ROOT/build/duskline" "$@"
fi

dusk_ensure_display
shot="$DUSK_ROOT/build/duskline-screenshot.png"
(cd "$rundir" && exec "$DUSK_ROOT/build/duskline" "$@") &
pid=$!
sleep 4
wid=$(xdotool search --name "OpenGL duskline effect" 2>/dev/null | head -n 1 || true)
if [ -n "$wid" ]; then
  import -window "$wid" "$shot"
else
  import -window root "$shot"
fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "Screenshot saved to $shot"
