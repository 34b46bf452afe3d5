#!/usr/bin/env bash
# The demo window as a user meets it: the window appears with its title and
# size, a drag turns the teapot, and Escape, q, Q and the close button each
# end the program with exit code 0.
set -u
BUILD_DIR=$1
SOURCE_DIR=$2
source "$SOURCE_DIR/tests/e2e/lib/demo.bash"

start_x
dir=$(demo_run_dir)

start_demo "$dir"
find_window || { cat "$WORK/err" >&2; echo "FAIL: no window titled '$DEMO_TITLE'" >&2; exit 1; }
geometry=$(xwininfo -id "$DEMO_WID" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$geometry" = "512x512" ] || fail "window is $geometry, not 512x512"

# The effect's light moves all the time; with the effect switched off the
# picture changes only when the teapot is turned.
press f
grab before
grab still
changed=$(differing before still)
[ "${changed:-0}" -lt 200 ] || fail "with the effect off the picture moved by itself ($changed pixels)"
# Any button turns the teapot.
for button in 1 3; do
    drag 200 200 300 260 "$button"
    grab after
    changed=$(differing before after)
    [ "${changed:-0}" -gt 1000 ] || fail "a drag with button $button changed only ${changed:-0} pixels"
    cp "$WORK/after.ppm" "$WORK/before.ppm"
done
# Only a drag turns it: moving the pointer without a button does nothing.
xdotool mousemove --window "$DEMO_WID" 100 400
grab moved
changed=$(differing after moved)
[ "${changed:-0}" -lt 200 ] || fail "moving the pointer without a button changed $changed pixels"
kill -0 "$DEMO_PID" 2>/dev/null || fail "the demo ended during the drag"
stop_demo

for key in Escape q Q; do
    start_demo "$dir"
    find_window || { fail "no window for the $key run"; stop_demo; continue; }
    sleep 0.5
    press "$key"
    wait_exit
    [ "$EXIT_CODE" = 0 ] || { fail "$key: exit code $EXIT_CODE, expected 0"; cat "$WORK/err" >&2; }
done

# The close button: GLUT ends the program itself (through exit), with 0 and
# nothing on standard error.
start_demo "$dir"
if find_window; then
    sleep 0.5
    close_window
    wait_exit
    [ "$EXIT_CODE" = 0 ] || { fail "closing the window: exit code $EXIT_CODE, expected 0"; cat "$WORK/err" >&2; }
    [ ! -s "$WORK/err" ] || { fail "closing the window printed:"; cat "$WORK/err" >&2; }
else
    fail "no window for the close run"
    stop_demo
fi

# Other keys leave the program running.
start_demo "$dir"
find_window || fail "no window for the other-keys run"
press a
press x
press space
sleep 0.5
kill -0 "$DEMO_PID" 2>/dev/null || fail "an unbound key ended the demo"
stop_demo

finish
