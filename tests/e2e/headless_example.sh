#!/usr/bin/env bash
# A build for EGL: the headless example, with no X display at all, renders a
# PNG's negative through a GLSL program into a render target and saves it;
# the picture comes out whole and the right way round.
#   headless_example.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
png="$source_dir/../shared/corpus/png/pngsuite/basn2c08.png"
[ -f "$png" ] || { echo "no corpus picture at $png: skipped"; exit 0; }
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$build/examples/headless_render" "$png" out.tga) | grep -qx "saved out.tga"
python3 - "$work/out.tga" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
assert len(data) == 18 + 256 * 256 * 3, len(data)
assert data[2] == 2 and data[12] | data[13] << 8 == 256 and data[14] | data[15] << 8 == 256, data[:18]
def pixel(x, y_from_top):
    row = 255 - y_from_top  # rows are stored bottom first
    i = 18 + (row * 256 + x) * 3
    return data[i + 2], data[i + 1], data[i]  # BGR in the file
# The picture's bands from the top: yellow, magenta, cyan, grey; their
# negatives: blue, green, red, a grey ramp.
for y, want in ((40, "blue"), (104, "green"), (168, "red")):
    r, g, b = pixel(200, y)
    strongest = max((r, "red"), (g, "green"), (b, "blue"))[1]
    assert strongest == want and max(r, g, b) > 150, (y, r, g, b)
print("headless example: ok")
PY
