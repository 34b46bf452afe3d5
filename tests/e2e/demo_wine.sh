#!/usr/bin/env bash
# The demo of a Windows build, under Wine on an X server of the test's own,
# run from its staged run folder: its window, the pencil-shaded teapot on
# paper (the checks of the Linux demo's picture), the F switch, the start-up
# lines, Q and the close button. The grab is saved as duskline-wine-effect.ppm in the build
# folder, for a look.
#   demo_wine.sh BUILD_DIR SOURCE_DIR
set -u
BUILD_DIR=$(cd "$1" && pwd)
SOURCE_DIR=$(cd "$2" && pwd)
source "$SOURCE_DIR/tests/e2e/lib/wine.bash"
wine=$DUSK_WINE64
# Wine's own diagnostics would land on the demo's standard error.
DEMO_LAUNCH=(env WINEDEBUG=-all "$wine")
source "$SOURCE_DIR/tests/e2e/lib/demo.bash"
[ -f "$DEMO_BIN" ] || { echo "FAIL: no $DEMO_BIN" >&2; exit 1; }
[ -x "$wine" ] || { echo "FAIL: no wine64 at $wine" >&2; exit 1; }

start_x
run=$BUILD_DIR/run/demos/duskline
[ -f "$run/duskline.vsh" ] || { echo "FAIL: no staged run folder at $run" >&2; exit 1; }
expected_lines=$'Render scene with duskline effect\nPress F key to turn duskline mode on/off'

start_demo "$run"
find_window || { cat "$WORK/err" >&2; echo "FAIL: no window" >&2; exit 1; }
geometry=$(xwininfo -id "$DEMO_WID" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$geometry" = "512x512" ] || fail "window is $geometry, not 512x512"
sleep 1
grab on
check_drawing on
cp "$WORK/on.ppm" "$BUILD_DIR/duskline-wine-effect.ppm" 2>/dev/null

# F: the fixed-function teapot, then the drawing again.
press f
grab off
[ "$(differing on off)" -gt 3000 ] || fail "F did not change the picture"
press F
grab on_again
[ "$(differing off on_again)" -gt 3000 ] || fail "F again did not change the picture back"
kill -0 "$DEMO_PID" 2>/dev/null || fail "the demo ended while switching"
press q
wait_exit
[ "$EXIT_CODE" = 0 ] || fail "q: exit code $EXIT_CODE"
# The C run-time writes its text-mode line ends.
[ "$(tr -d '\r' <"$WORK/out")" = "$expected_lines" ] || { fail "start-up lines differ:"; cat "$WORK/out" >&2; }
own_stderr "$WORK/err" >"$WORK/err.own"
[ ! -s "$WORK/err.own" ] || { fail "unexpected messages on standard error:"; cat "$WORK/err.own" >&2; }

# The close button: GLUT ends the program itself, through the exit routine
# the demo handed it, with 0.
start_demo "$run"
if find_window; then
    sleep 0.5
    close_window
    wait_exit
    [ "$EXIT_CODE" = 0 ] || fail "closing the window: exit code $EXIT_CODE, expected 0"
    own_stderr "$WORK/err" >"$WORK/err.own"
    [ ! -s "$WORK/err.own" ] || { fail "closing the window printed:"; cat "$WORK/err.own" >&2; }
else
    fail "no window for the close run"
    stop_demo
fi

finish
