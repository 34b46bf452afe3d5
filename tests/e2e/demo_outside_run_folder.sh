#!/usr/bin/env bash
# The demo started outside its run folder: every image says it cannot be
# loaded, one more line on standard error says where to start the demo, and
# the demo runs on with its window. Where some of its files are there, that
# line stays away.
set -u
BUILD_DIR=$1
SOURCE_DIR=$2
source "$SOURCE_DIR/tests/e2e/lib/demo.bash"

start_x
run=$BUILD_DIR/run/demos/duskline
[ -f "$run/duskline.vsh" ] || { echo "FAIL: no staged run folder at $run" >&2; exit 1; }
expected_out=$'Render scene with duskline effect\nPress F key to turn duskline mode on/off'
cannot_load='Cannot load "../../Textures/oak.bmp"
Cannot load "../../Textures/block.bmp"
Cannot load "../../Textures/Oxidated.jpg"
Cannot load "random.bmp"
Cannot load "cet.bmp"
Cannot load "paper.dds"'
hint="None of the demo's files were found from this folder: start it in its run folder (build/run/demos/duskline/ in a build tree) or through the installed launcher duskline, which enters its run folder itself."

# run_for_a_moment DIR LABEL: starts the demo in DIR, waits for its window
# (the start-up lines are written before it appears), checks that it keeps
# running, and ends it.
run_for_a_moment() {
    start_demo "$1"
    if ! find_window; then
        fail "$2: no window"
        return
    fi
    grab "$2"
    kill -0 "$DEMO_PID" 2>/dev/null || fail "$2: the demo ended"
    press Escape
    wait_exit
    [ "$EXIT_CODE" = 0 ] || fail "$2: exit code $EXIT_CODE"
    [ "$(cat "$WORK/out")" = "$expected_out" ] || { fail "$2: standard output differs:"; cat "$WORK/out" >&2; }
}

# ---- An empty folder: nothing of the run folder is found.
mkdir -p "$WORK/elsewhere"
run_for_a_moment "$WORK/elsewhere" empty
[ "$(cat "$WORK/err")" = "$cannot_load"$'\n'"$hint" ] ||
    { fail "empty folder: standard error differs:"; cat "$WORK/err" >&2; }
# Neither images nor shaders: the window is the white clear colour and an
# untextured white paper quad.
[ "$(minimum empty 512x512+0+0)" = 1 ] || fail "empty folder: the window is not blank white"

# ---- The shaders there, every image missing: the images' lines alone.
mkdir -p "$WORK/shaders-only"
cp "$run/duskline.vsh" "$run/duskline.fsh" "$WORK/shaders-only/"
run_for_a_moment "$WORK/shaders-only" shaders-only
[ "$(cat "$WORK/err")" = "$cannot_load" ] ||
    { fail "shaders but no images: standard error differs:"; cat "$WORK/err" >&2; }

# ---- One image there (a shared texture one level up from a run folder of
# its own), the shaders missing: the other images' lines alone.
mkdir -p "$WORK/one/Textures" "$WORK/one/demos/duskline"
cp "$BUILD_DIR/run/Textures/oak.bmp" "$WORK/one/Textures/"
run_for_a_moment "$WORK/one/demos/duskline" one-image
[ "$(cat "$WORK/err")" = "$(echo "$cannot_load" | grep -v oak.bmp)" ] ||
    { fail "one image: standard error differs:"; cat "$WORK/err" >&2; }

finish
