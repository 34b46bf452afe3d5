#!/usr/bin/env bash
# The demo of the Windows build, under Wine. Builds the program and its run
# folder in build-windows/ (configuring it first through scripts/windows.sh
# when it is not there), then:
#   - with a display (DISPLAY set): runs the demo there, in its run folder;
#   - without one, or with --check: runs it under an Xvfb of its own, saves a
#     screenshot, build-windows/duskline-wine-screenshot.png, and checks that
#     it holds the pencil drawing on paper, as the Linux demo's test checks
#     its own (tests/e2e/demo_wine.sh), then F, Q and the start-up lines.
#
# DUSK_WINDOWS_BUILD: the build folder (build-windows/ in the tree).
# WINEPREFIX: Wine's prefix, as for any Wine program.
set -euo pipefail
source "$(dirname "$0")/common.sh"

check=0
[ "${1:-}" = "--check" ] && { check=1; shift; }
build=${DUSK_WINDOWS_BUILD:-$DUSK_ROOT/build-windows}
if [ ! -f "$build/build.ninja" ]; then
  DUSK_WINDOWS_BUILD=$build bash "$DUSK_ROOT/scripts/windows.sh"
fi
dusk_install_packages "${DUSK_DEMO_PACKAGES[@]}"
echo "== building the Windows demo"
cmake --build "$build" --target duskline duskline-run-folder
rundir="$build/run/demos/duskline"
for f in duskline.vsh duskline.fsh random.bmp cet.bmp paper.dds \
         ../../Textures/oak.bmp ../../Textures/block.bmp ../../Textures/Oxidated.jpg; do
  [ -f "$rundir/$f" ] || { echo "The build left no $rundir/$f" >&2; exit 1; }
done
wine=${DUSK_WINE64:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
[ -x "$wine" ] || { echo "No wine64 (scripts/windows.sh installs it)" >&2; exit 1; }

if [ $check -eq 0 ] && [ -n "${DISPLAY:-}" ]; then
  echo "== running the demo under Wine in $rundir (Escape or Q quits)"
  cd "$rundir" && exec "$wine" "$build/duskline.exe" "$@"
fi

echo "== the demo under Wine, on an Xvfb of its own, for a screenshot"
# The test starts its own X server. Wine's server for the prefix is started
# first, persistent until half a minute after its last program ends, so that
# the demo's runs do not each wait for Wine to start.
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
"$wineserver" -p30 2>/dev/null || true  # (or one already running for the prefix)
WINEDEBUG=-all "$wine" cmd /c exit
status=0
bash "$DUSK_ROOT/tests/e2e/demo_wine.sh" "$build" "$DUSK_ROOT" || status=$?
shot="$build/duskline-wine-screenshot.png"
if [ -f "$build/duskline-wine-effect.ppm" ]; then
  convert "$build/duskline-wine-effect.ppm" "$shot"
  echo "Screenshot saved to $shot"
fi
exit $status
