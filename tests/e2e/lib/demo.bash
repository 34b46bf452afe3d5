# Helpers for the end-to-end tests of the demo program: an X server of the
# test's own, starting the demo, finding its window, grabbing and comparing
# pictures. Sourced by tests/e2e/*.sh after they set BUILD_DIR.

DEMO_TITLE="OpenGL duskline effect"
# A Windows build's demo is a .exe that DEMO_LAUNCH (an array the test sets
# before sourcing this, e.g. (wine64)) starts; a Linux build's runs itself.
if [ -f "$BUILD_DIR/duskline.exe" ]; then
    DEMO_BIN="$BUILD_DIR/duskline.exe"
else
    DEMO_BIN="$BUILD_DIR/duskline"
fi
[ -n "${DEMO_LAUNCH+set}" ] || DEMO_LAUNCH=()
WORK=$(mktemp -d "${TMPDIR:-/tmp}/duskline-e2e.XXXXXX")
XVFB_PID=
DEMO_PID=
DEMO_WID=
FAILURES=0

fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}

cleanup() {
    [ -n "$DEMO_PID" ] && kill "$DEMO_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

# An X server on a display number that the server picks itself. By default
# an X server resets when its last client leaves, and drops any client that
# connected meanwhile before answering it: a demo started right after the
# previous one ended could not open the display. -noreset keeps it up.
start_x() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$WORK/display" >/dev/null 2>&1 &
    XVFB_PID=$!
    local i
    for i in $(seq 1 100); do
        if [ -s "$WORK/display" ]; then
            export DISPLAY=":$(head -n 1 "$WORK/display")"
            export LIBGL_ALWAYS_SOFTWARE=1
            return 0
        fi
        sleep 0.1
    done
    echo "could not start Xvfb" >&2
    exit 1
}

# The folder the demo runs in: the staged run folder when the build made one.
demo_run_dir() {
    local staged="$BUILD_DIR/run/demos/duskline"
    if [ -d "$staged" ]; then echo "$staged"; else echo "$BUILD_DIR"; fi
}

# Under the sanitizer build the driver, loaded with dlopen, is unloaded at
# exit before the leak checker runs, so its own leaks arrive without a module
# name that the suppressions could match. These tests judge the program as a
# user sees it; leaks are the unit tests' business.
DEMO_ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# start_demo DIR [ENV=VALUE...]: starts the demo in DIR; standard output goes
# to $WORK/out, standard error to $WORK/err.
start_demo() {
    local dir=$1; shift
    (cd "$dir" && exec env ASAN_OPTIONS="$DEMO_ASAN_OPTIONS" "$@" "${DEMO_LAUNCH[@]}" "$DEMO_BIN") >"$WORK/out" 2>"$WORK/err" &
    DEMO_PID=$!
}

# Waits (up to 60 s: a loaded machine and the sanitizer build start slowly)
# for the demo's window to be mapped; sets DEMO_WID (or, when the demo ends
# first, EXIT_CODE). With no window manager GLUT leaves the window at
# (-1, -1), one pixel off the screen; it is moved to the corner so that grabs
# hold all of it.
find_window() {
    DEMO_WID=
    local i
    for i in $(seq 1 600); do
        DEMO_WID=$(xdotool search --onlyvisible --name "^$DEMO_TITLE\$" 2>/dev/null | head -n 1)
        if [ -n "$DEMO_WID" ]; then
            xdotool windowmove --sync "$DEMO_WID" 0 0 2>/dev/null || xdotool windowmove "$DEMO_WID" 0 0
            return 0
        fi
        if ! kill -0 "$DEMO_PID" 2>/dev/null; then
            wait "$DEMO_PID"
            EXIT_CODE=$?
            echo "the demo ended (exit status $EXIT_CODE) before its window appeared; it printed:" >&2
            cat "$WORK/out" "$WORK/err" >&2
            DEMO_PID=
            return 1
        fi
        sleep 0.1
    done
    echo "the demo's window did not appear within 60 s" >&2
    return 1
}

# wait_exit: waits (up to 20 s) for the demo to end; sets EXIT_CODE
# ("timeout" when it had to be killed). When find_window has already seen
# the demo end, EXIT_CODE stays what it found.
wait_exit() {
    [ -n "$DEMO_PID" ] || return 0
    local i
    for i in $(seq 1 200); do
        kill -0 "$DEMO_PID" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$DEMO_PID" 2>/dev/null; then
        stop_demo
        EXIT_CODE=timeout
        return
    fi
    wait "$DEMO_PID"
    EXIT_CODE=$?
    DEMO_PID=
}

stop_demo() {
    [ -n "$DEMO_PID" ] || return 0
    kill "$DEMO_PID" 2>/dev/null
    wait "$DEMO_PID" 2>/dev/null
    DEMO_PID=
}

# Grabs and measurements of them, by the test tool tests/e2e/tools/dusk_grab.
# It reads X windows, so it is a program of the machine the X server runs
# on: a Windows build (whose demo draws into a Wine window on that server)
# has none of its own, and the test builds one here from the same source.
DUSK_GRAB="$BUILD_DIR/tests/dusk_grab"
if [ -f "$BUILD_DIR/duskline.exe" ] && [ -n "${SOURCE_DIR:-}" ]; then
    DUSK_GRAB="$WORK/dusk_grab"
    c++ -std=c++17 -O2 -o "$DUSK_GRAB" "$SOURCE_DIR/tests/e2e/tools/dusk_grab.cpp" -lX11 ||
        { echo "FAIL: cannot build dusk_grab for this machine" >&2; exit 1; }
fi
[ -x "$DUSK_GRAB" ] || { echo "FAIL: no $DUSK_GRAB (built with the tests)" >&2; exit 1; }

# grab NAME: the window's picture as $WORK/NAME.ppm. The demo redraws
# continuously; a short pause lets the latest input reach the screen.
grab() {
    sleep 0.7
    "$DUSK_GRAB" grab "$DEMO_WID" "$WORK/$1.ppm"
}

# differing A B: how many pixels of two grabs differ.
differing() {
    "$DUSK_GRAB" differ "$WORK/$1.ppm" "$WORK/$2.ppm"
}

# pixel NAME X Y: "r,g,b" of one pixel of a grab (x right, y down).
pixel() {
    "$DUSK_GRAB" pixel "$WORK/$1.ppm" "$2" "$3"
}

# mean, minimum, spread NAME WxH+X+Y: the mean, least and standard deviation
# of the grey (Rec. 709 luma, 0..1) of a part of a grab; chroma NAME
# WxH+X+Y: the mean of max(r,g,b) - min(r,g,b) there (0..1).
mean() { "$DUSK_GRAB" mean "$WORK/$1.ppm" "$2"; }
minimum() { "$DUSK_GRAB" min "$WORK/$1.ppm" "$2"; }
spread() { "$DUSK_GRAB" spread "$WORK/$1.ppm" "$2"; }
chroma() { "$DUSK_GRAB" chroma "$WORK/$1.ppm" "$2"; }

# below A B: A < B for two decimal numbers.
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# check_drawing NAME: the grab NAME of the 512 by 512 window holds the
# demo's picture with the effect on: the pencil-shaded teapot on paper, not
# a blank or a black window.
check_drawing() {
    # A strip one pixel wide along the right and top edges keeps the white clear colour.
    [ "$(minimum "$1" 1x512+511+0)" = 1 ] || fail "the right edge column is not all white"
    [ "$(minimum "$1" 512x1+0+0)" = 1 ] || fail "the top edge row is not all white"
    # Everywhere else away from the teapot lies the paper: off-white with grain.
    local area m
    for area in 60x60+4+448 60x60+448+448 60x60+448+4 60x60+4+4 1x60+510+200 60x1+200+1; do
        m=$(mean "$1" $area)
        below 0.80 "$m" && below "$m" 0.985 || fail "paper expected at $area, mean brightness $m"
    done
    PAPER=$(mean "$1" 60x60+4+448)
    local grain
    grain=$(spread "$1" 60x60+4+448)
    below 0.004 "$grain" || fail "the paper shows no grain (spread $grain)"
    # The drawn teapot in the middle is clearly darker than the paper.
    local teapot
    teapot=$(mean "$1" 80x80+216+216)
    below "$teapot" "$(awk -v p="$PAPER" 'BEGIN { print p - 0.05 }')" ||
        fail "no dark drawing in the middle (mean $teapot, paper $PAPER)"
    # Drawn in graphite: grey strokes, no colour of their own.
    local colour
    colour=$(chroma "$1" 80x80+216+216)
    below "$colour" 0.10 || fail "the drawing is coloured (chroma $colour)"
}

# close_window: the window manager's close button, pressed.
close_window() { "$DUSK_GRAB" close "$DEMO_WID"; }

press() {
    xdotool windowfocus --sync "$DEMO_WID" 2>/dev/null || xdotool windowfocus "$DEMO_WID"
    xdotool key "$1"
}

# drag X0 Y0 X1 Y1 [BUTTON]: a drag with a button held (the left one unless
# told), in window coordinates.
drag() {
    local button=${5:-1}
    xdotool mousemove --window "$DEMO_WID" "$1" "$2"
    sleep 0.2
    xdotool mousedown "$button"
    sleep 0.2
    local steps=8 i
    for i in $(seq 1 $steps); do
        xdotool mousemove --window "$DEMO_WID" $(($1 + ($3 - $1) * i / steps)) $(($2 + ($4 - $2) * i / steps))
        sleep 0.05
    done
    xdotool mouseup "$button"
}

finish() {
    if [ "$FAILURES" -ne 0 ]; then
        echo "$FAILURES check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
