#!/usr/bin/env bash
# Makes the KTX files the KTX loader tests read, and writes their origins
# (package and version of every file, writer versions) to SOURCES.txt.
# Run by hand, never by the tests; as root (or with sudo) for the writers'
# install:
#   loaders/tests/ktx/make-fixtures.sh [SCRATCH_DIR]
#
# Real files are copied out of Debian packages (apt-get download, unpacked
# with dpkg-deb -x, not installed). Writers' files are made from small
# pictures this script writes: mipgen (S3TC DXT1/DXT5 and uncompressed RGB
# chains) and cmgen (cube maps) of libfilament-tools, astcenc (ASTC, and its
# own decodes of them). Afterwards run make_expected.py.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=${1:-$(mktemp -d)}
mkdir -p "$scratch/x"
need=()
for tool in mipgen:libfilament-tools cmgen:libfilament-tools astcenc:astcenc; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool#*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=(); [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y \
    --no-install-recommends "${need[@]}" >/dev/null
fi

cd "$scratch"
for p in piglit qtwayland5-examples; do
  ls "${p}"_*.deb >/dev/null 2>&1 || apt-get download "$p" >/dev/null
done
for deb in piglit_*.deb qtwayland5-examples_*.deb; do dpkg-deb -x "$deb" x; done
version() { dpkg-deb -f "$scratch/$1"_*.deb Version; }
# piglit's test data: the folder that holds its gles-3.0 tests. Its files are
# named below relative to it.
piglit=$(dirname "$(find x -type d -name gles-3.0 | head -n 1)")
{
  echo "# Where every KTX file here comes from (written by make-fixtures.sh)."
  echo "# file	origin (a piglit file named by its place in piglit's test data)"
} >"$here/SOURCES.txt"
copy() {  # NAME PACKAGE PATH
  cp "$scratch/$3" "$here/$1"
  local origin=${3#"$piglit/"}
  [ "$origin" = "$3" ] && origin=${3#x}
  printf '%s\t%s %s: %s\n' "$1" "$2" "$(version "$2")" "$origin" >>"$here/SOURCES.txt"
}
copy etc2-rgb8.ktx piglit "$piglit/gles-3.0/waffles-compressed-etc2-rgb8-64x32-miptree.ktx"
copy etc2-rgb8-decoded.ktx piglit "$piglit/gles-3.0/waffles-decompressed-etc2-rgb8-64x32-miptree.ktx"
copy etc2-rgba8.ktx piglit "$piglit/gles-3.0/waffles-compressed-etc2-rgba8-64x32-miptree.ktx"
copy etc2-r11-decoded.ktx piglit "$piglit/gles-3.0/waffles-decompressed-etc2-r11-64x32-miptree.ktx"
copy etc1.ktx piglit "$piglit/oes_compressed_etc1_rgb8_texture/waffles-compressed-etc1-64x32-miptree.ktx"
copy etc1-decoded.ktx piglit "$piglit/oes_compressed_etc1_rgb8_texture/waffles-decompressed-rgb-64x32-miptree.ktx"
copy atc.ktx piglit "$piglit/amd_compressed_atc_texture/waffles-compressed-atc-64x32.ktx"
copy astc-12x12-srgb.ktx piglit "$piglit/khr_texture_compression_astc/compressed/2D/ldrs/waffles-12x12.ktx"
copy astc-12x12-array.ktx piglit "$piglit/khr_texture_compression_astc/compressed/2D/ldrl/array/waffles-12x12.ktx"
copy astc-12x12-sliced3d.ktx piglit "$piglit/khr_texture_compression_astc/compressed/SLICED3D/ldrl/waffles-12x12.ktx"
copy astc-6x6x6.ktx piglit "$piglit/oes_texture_compression_astc/compressed/3D/ldrl/waffles-6x6x6.ktx"
copy car-etc2.ktx qtwayland5-examples x/usr/lib/x86_64-linux-gnu/qt5/examples/wayland/texture-sharing/custom-compositor/images/car.ktx

# The writers' pictures: small, with sides that leave rows and levels short
# of 4-byte multiples.
python3 - "$scratch" <<'PY'
import struct, sys, zlib
def png(path, w, h, ch):
    rows = b''
    for y in range(h):
        px = [[(x * 23 + y * 5) & 255, (y * 29) & 255, ((x ^ y) * 17) & 255, 255 - ((x * y * 3) & 255)][:ch]
              for x in range(w)]
        rows += b'\0' + bytes(v for p in px for v in p)
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    ihdr = struct.pack('>IIBBBBB', w, h, 8, {3: 2, 4: 6}[ch], 0, 0, 0)
    open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(rows)) +
                           chunk(b'IEND', b''))
png(sys.argv[1] + '/rgb.png', 12, 10, 3)
png(sys.argv[1] + '/rgba.png', 16, 16, 4)
png(sys.argv[1] + '/cross.png', 32, 16, 3)
PY
filament=$(dpkg-query -W -f='${Version}' libfilament-tools)
astc=$(dpkg-query -W -f='${Version}' astcenc)
made() {  # NAME WRITER-TEXT
  printf '%s\t%s\n' "$1" "$2" >>"$here/SOURCES.txt"
}
mipgen -q -f ktx "$scratch/rgb.png" "$here/mipgen-rgb.ktx"
made mipgen-rgb.ktx "mipgen (libfilament-tools $filament) -f ktx of a 12x10 RGB picture"
mipgen -q -f ktx --compression=s3tc_rgb_dxt1 "$scratch/rgb.png" "$here/mipgen-dxt1.ktx"
made mipgen-dxt1.ktx "mipgen (libfilament-tools $filament) -f ktx --compression=s3tc_rgb_dxt1 of the same"
mipgen -q -f ktx --compression=s3tc_rgba_dxt5 "$scratch/rgba.png" "$here/mipgen-dxt5.ktx"
made mipgen-dxt5.ktx "mipgen (libfilament-tools $filament) -f ktx --compression=s3tc_rgba_dxt5 of a 16x16 RGBA picture"
rm -rf "$scratch/cm" && mkdir -p "$scratch/cm"
cmgen --format=ktx --size=8 --deploy="$scratch/cm" "$scratch/cross.png" >/dev/null
cp "$scratch/cm/cross/cross_skybox.ktx" "$here/cmgen-skybox.ktx" 2>/dev/null ||
  cp "$(find "$scratch/cm" -name '*_skybox.ktx' | head -1)" "$here/cmgen-skybox.ktx"
cp "$(find "$scratch/cm" -name '*_ibl.ktx' | head -1)" "$here/cmgen-ibl.ktx"
made cmgen-skybox.ktx "cmgen (libfilament-tools $filament) --format=ktx --size=8 of a 32x16 picture: the skybox"
made cmgen-ibl.ktx "cmgen (libfilament-tools $filament) --format=ktx --size=8 of the same: the mipmapped light cube"
astcenc -cl "$scratch/rgba.png" "$here/astcenc-6x6.ktx" 6x6 -fast >/dev/null
made astcenc-6x6.ktx "astcenc $astc -cl 6x6 -fast of the 16x16 RGBA picture"
astcenc -dl "$here/astcenc-6x6.ktx" "$here/astcenc-6x6-decoded.ktx" >/dev/null
made astcenc-6x6-decoded.ktx "astcenc $astc -dl of astcenc-6x6.ktx (its RGBA8 decode)"
astcenc -dh "$here/astcenc-6x6.ktx" "$here/astcenc-6x6-half.ktx" >/dev/null
made astcenc-6x6-half.ktx "astcenc $astc -dh of astcenc-6x6.ktx (its half-float decode)"
echo "made $(grep -vc '^#' "$here/SOURCES.txt") files in $here"
