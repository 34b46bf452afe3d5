#!/usr/bin/env bash
# The demonstration with its effect, run from the staged run folder as a user
# would: the start-up lines, the pencil-shaded teapot on paper, the F switch,
# and the ways start-up can fail (no GLSL, a shader that does not compile, a
# missing fragment shader, a missing image).
set -u
BUILD_DIR=$1
SOURCE_DIR=$2
source "$SOURCE_DIR/tests/e2e/lib/demo.bash"

start_x
run=$BUILD_DIR/run/demos/duskline
[ -f "$run/duskline.vsh" ] || { echo "FAIL: no staged run folder at $run" >&2; exit 1; }
expected_lines=$'Render scene with duskline effect\nPress F key to turn duskline mode on/off'

# ---- The picture, and the F switch.
start_demo "$run"
find_window || { cat "$WORK/err" >&2; echo "FAIL: no window" >&2; exit 1; }
sleep 1
grab on
check_drawing on
paper=$PAPER

# F: the fixed-function teapot, which stands still, then the drawing again.
press f
grab off
grab off_later
[ "$(differing off off_later)" -lt 100 ] || fail "with the effect off the picture should stand still"
[ "$(differing on off)" -gt 3000 ] || fail "F did not change the picture"
press F
grab on_again
[ "$(differing off on_again)" -gt 3000 ] || fail "F again did not change the picture back"
again=$(mean on_again 80x80+216+216)
below "$again" "$(awk -v p="$paper" 'BEGIN { print p - 0.05 }')" || fail "F again did not bring the drawing back"
press f
grab off_again
[ "$(differing off off_again)" -lt 100 ] || fail "the fixed-function picture did not come back the same"
kill -0 "$DEMO_PID" 2>/dev/null || fail "the demo ended while switching"
press q
wait_exit
[ "$EXIT_CODE" = 0 ] || fail "q: exit code $EXIT_CODE"
[ "$(cat "$WORK/out")" = "$expected_lines" ] || { fail "start-up lines differ:"; cat "$WORK/out" >&2; }
[ ! -s "$WORK/err" ] || { fail "unexpected messages on standard error:"; cat "$WORK/err" >&2; }
cp "$WORK/on.ppm" "$BUILD_DIR/duskline-e2e-effect.ppm" 2>/dev/null

# ---- A driver without GLSL.
start_demo "$run" MESA_EXTENSION_OVERRIDE=-GL_ARB_shader_objects
wait_exit
[ "$EXIT_CODE" = 1 ] || fail "without GLSL: exit code $EXIT_CODE, expected 1"
# (Mesa itself may add a warning line about the override.)
[ "$(grep -v "^Warning: extension" "$WORK/out")" = "GLSL not supported." ] ||
    { fail "without GLSL the output differs:"; cat "$WORK/out" >&2; }

# A copy of the run folder, with the shared textures where ../../Textures finds them.
copy_run() {
    rm -rf "$WORK/copy"
    mkdir -p "$WORK/copy/demos"
    cp -r "$run" "$WORK/copy/demos/duskline"
    cp -r "$BUILD_DIR/run/Textures" "$WORK/copy/Textures"
    echo "$WORK/copy/demos/duskline"
}

# ---- A fragment shader that does not compile.
dir=$(copy_run)
printf 'void main()\n{\n    gl_FragColor = undefinedThing;\n}\n' >"$dir/duskline.fsh"
start_demo "$dir"
wait_exit
[ "$EXIT_CODE" = 3 ] || fail "broken shader: exit code $EXIT_CODE, expected 3"
[ "$(head -n 1 "$WORK/out")" = "Error loading shaders:" ] || fail "broken shader: first line is '$(head -n 1 "$WORK/out")'"
grep -q "^Loading vertex shader$" "$WORK/out" || fail "broken shader: the log lacks the vertex progress line"
grep -q "^Loading fragment shader$" "$WORK/out" || fail "broken shader: the log lacks the fragment progress line"
grep -q "undefinedThing" "$WORK/out" || { fail "broken shader: the driver's compile log is missing:"; cat "$WORK/out" >&2; }
grep -q "Render scene" "$WORK/out" && fail "broken shader: the demo went on to render"

# ---- No fragment shader: the vertex stage alone links and the demo runs.
dir=$(copy_run)
rm "$dir/duskline.fsh"
start_demo "$dir"
if find_window; then
    sleep 1
    press Escape
    wait_exit
    [ "$EXIT_CODE" = 0 ] || fail "no fragment shader: exit code $EXIT_CODE"
    [ "$(cat "$WORK/out")" = "$expected_lines" ] || { fail "no fragment shader: output differs:"; cat "$WORK/out" >&2; }
else
    wait_exit
    fail "no fragment shader: no window (exit code $EXIT_CODE)"
    cat "$WORK/out" "$WORK/err" >&2
fi

# ---- A missing image: the loading message, and the demo runs on.
dir=$(copy_run)
rm "$dir/cet.bmp"
start_demo "$dir"
if find_window; then
    sleep 1
    kill -0 "$DEMO_PID" 2>/dev/null || fail "missing image: the demo ended"
    press Q
    wait_exit
    [ "$EXIT_CODE" = 0 ] || fail "missing image: exit code $EXIT_CODE"
else
    wait_exit
    fail "missing image: no window (exit code $EXIT_CODE)"
fi
[ "$(cat "$WORK/err")" = 'Cannot load "cet.bmp"' ] || { fail "missing image: standard error differs:"; cat "$WORK/err" >&2; }
[ "$(cat "$WORK/out")" = "$expected_lines" ] || fail "missing image: start-up lines differ"

finish
