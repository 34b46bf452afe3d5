#!/usr/bin/env bash
# Runs the three examples as a user would, each for a few frames under the X
# display, and checks what they leave behind.
#   examples.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
ex="$build/examples"
[ -x "$ex/zip_texture" ] || { echo "examples not built"; exit 1; }
export LIBGL_ALWAYS_SOFTWARE=1
# In the sanitizer build the driver is unloaded before the leak check, and its
# own leaks carry no name to suppress: leaks are the unit tests' job.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
py=python3
for p in /usr/bin/python3 python3; do "$p" -c 'import PIL' 2>/dev/null && { py=$p; break; }; done

# A texture inside a ZIP archive, under a folder name of its own.
"$py" - <<'PY'
from PIL import Image
import zipfile, io
img = Image.new("RGB", (64, 32))
img.putdata([(x * 4, y * 8, 200) for y in range(32) for x in range(64)])
buf = io.BytesIO(); img.save(buf, "PNG")
with zipfile.ZipFile("textures.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("pics/Gradient.png", buf.getvalue())
# A height map: a ring of bumps.
h = Image.new("L", (128, 128))
h.putdata([int(127 + 127 * __import__("math").sin(((x - 64) ** 2 + (y - 64) ** 2) ** 0.5 / 4)) for y in range(128) for x in range(128)])
h.save("bumps.png")
PY

fail=0
check() { if "$@"; then echo "ok: $*"; else echo "FAILED: $*"; fail=1; fi; }

out=$("$ex/zip_texture" --frames 3 textures.zip PICS/gradient.png 2>&1) || { echo "$out"; fail=1; }
check grep -q "Added zip source: textures.zip" <<<"$out"
check test "$("$ex/zip_texture" --frames 3 textures.zip missing.png >/dev/null 2>&1; echo $?)" = 1
check test "$("$ex/zip_texture" 2>/dev/null; echo $?)" = 2

check "$ex/normal_map" --frames 3 bumps.png

out=$("$ex/render_to_texture" --frames 5 rtt.tga 2>&1) || { echo "$out"; fail=1; }
check grep -q "saved rtt.tga" <<<"$out"
# The capture holds the window: the grey background, and the blue of the
# render target's texture with a lit teapot on it.
check "$py" - <<'PY'
from PIL import Image
img = Image.open("rtt.tga").convert("RGB")
assert img.size == (400, 400), img.size
colours = set(img.getdata())
assert (26, 26, 26) in colours or (25, 25, 25) in colours, "no background"
assert any(b > r + 40 and b > 100 for r, g, b in colours), "no render-target texture"
assert len(colours) > 50, "no shaded teapot"
PY
exit $fail
