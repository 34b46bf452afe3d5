#!/usr/bin/env bash
# Runs the examples as a user would, each for a few frames under the X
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

# A texture inside a ZIP archive, under a folder name of its own, and a
# height map: PNGs written here from their rows (8-bit, no filtering).
python3 - <<'PY'
import math, struct, zlib

def png(width, height, components, pixel):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(v for x in range(width) for v in pixel(x, y)) for y in range(height))
    colour = {1: 0, 3: 2}[components]
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

# An archive of one deflated file, written as Python's zipfile writes it
# (version 2.0 on Unix, mode 0600), dated 1980-01-01.
def zip_archive(name, data):
    packer = zlib.compressobj(6, zlib.DEFLATED, -15)
    packed = packer.compress(data) + packer.flush()
    fields = struct.pack("<HHHHIIIHH", 0, 8, 0, 0x21, zlib.crc32(data), len(packed), len(data), len(name), 0)
    local = struct.pack("<IH", 0x04034B50, 20) + fields + name + packed
    central = struct.pack("<IHH", 0x02014B50, 0x0314, 20) + fields + struct.pack("<HHHII", 0, 0, 0, 0o600 << 16, 0) + name
    return local + central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)

gradient = png(64, 32, 3, lambda x, y: (x * 4, y * 8, 200))
with open("textures.zip", "wb") as f:
    f.write(zip_archive(b"pics/Gradient.png", gradient))
# A ring of bumps.
bumps = png(128, 128, 1, lambda x, y: (int(127 + 127 * math.sin(math.hypot(x - 64, y - 64) / 4)),))
with open("bumps.png", "wb") as f:
    f.write(bumps)
# A folder of pictures for the grid, and one file that is no picture.
import os
os.makedirs("grid", exist_ok=True)
for i in range(5):
    with open("grid/pic%d.png" % i, "wb") as f:
        f.write(png(32 + 8 * i, 32, 3, lambda x, y, i=i: (x * 7 % 256, y * 5 % 256, 40 * i)))
with open("grid/broken.png", "wb") as f:
    f.write(b"not a picture")
PY

fail=0
check() { if "$@"; then echo "ok: $*"; else echo "FAILED: $*"; fail=1; fi; }

out=$("$ex/zip_texture" --frames 3 textures.zip PICS/gradient.png 2>&1) || { echo "$out"; fail=1; }
check grep -q "Added zip source: textures.zip" <<<"$out"
check test "$("$ex/zip_texture" --frames 3 textures.zip missing.png >/dev/null 2>&1; echo $?)" = 1
check test "$("$ex/zip_texture" 2>/dev/null; echo $?)" = 2

check "$ex/normal_map" --frames 3 bumps.png

# Every picture of the folder at once, and the one that is not in its place
# among the messages.
for j in "" "-j 1" "-j 3"; do
    # shellcheck disable=SC2086
    out=$("$ex/texture_grid" --frames 3 $j grid 2>grid.err) || { echo "$out"; cat grid.err; fail=1; }
    check grep -qx "loaded 5 of 6 images from grid" <<<"$out"
    check grep -qx "No loader for grid/broken.png !!!" grid.err
done
mkdir -p empty
check test "$("$ex/texture_grid" --frames 3 empty >/dev/null 2>&1; echo $?)" = 1
check test "$("$ex/texture_grid" 2>/dev/null; echo $?)" = 2

out=$("$ex/render_to_texture" --frames 5 rtt.tga 2>&1) || { echo "$out"; fail=1; }
check grep -q "saved rtt.tga" <<<"$out"
# The capture holds the window: the grey background, and the blue of the
# render target's texture with a lit teapot on it.
check python3 - <<'PY'
import struct
with open("rtt.tga", "rb") as f:
    data = f.read()
# An uncompressed true-colour TGA: 18 header bytes, an image ID, no colour
# map, then blue, green, red (and alpha) per pixel.
id_length, map_type, kind = data[0], data[1], data[2]
width, height, depth = struct.unpack_from("<HHB", data, 12)
assert map_type == 0 and kind == 2, "not an uncompressed true-colour TGA (map %d, type %d)" % (map_type, kind)
assert (width, height) == (400, 400), (width, height)
assert depth in (24, 32), depth
step = depth // 8
pixels = data[18 + id_length:18 + id_length + width * height * step]
assert len(pixels) == width * height * step, "short TGA"
colours = {(pixels[i + 2], pixels[i + 1], pixels[i]) for i in range(0, len(pixels), step)}
assert (26, 26, 26) in colours or (25, 25, 25) in colours, "no background"
assert any(b > r + 40 and b > 100 for r, g, b in colours), "no render-target texture"
assert len(colours) > 50, "no shaded teapot"
PY
exit $fail
