#!/usr/bin/env python3
"""Decodes an image with Pillow (or ImageMagick), as a second opinion for the
loader tests.

Usage: reference_rgba.py IMAGE OUTPUT [--bits] [--magick] [--widen2]

Writes OUTPUT as a line "width height\n" followed by width * height RGBA
pixels, four bytes each, top row first. Exits 2 when the image cannot be
decoded.

  --bits    read one value per pixel (a 1-bit image's bit, or its palette
            index) and write white where it is non-zero, black where zero
  --magick  decode with ImageMagick's convert, then read its PNG with Pillow
  --widen2  for a 2-bit BMP, which neither decoder reads: rewrite it as an
            8-bit BMP with the same palette and indices, then decode that
"""
import io
import struct
import subprocess
import sys

from PIL import Image


def widen_2bit_bmp(data):
    """The same picture as an 8-bit BMP: each 2-bit index becomes a byte."""
    off_bits, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    if struct.unpack_from("<H", data, 28)[0] != 2:
        raise ValueError("not a 2-bit BMP")
    palette = data[54:54 + 16] + b"\0" * (1024 - 16)
    src_stride = ((width * 2 + 31) // 32) * 4
    dst_stride = (width + 3) // 4 * 4
    rows = bytearray()
    for y in range(abs(height)):
        row = data[off_bits + y * src_stride: off_bits + (y + 1) * src_stride]
        out = bytearray(dst_stride)
        for x in range(width):
            out[x] = (row[x // 4] >> (6 - 2 * (x % 4))) & 3
        rows += out
    header = bytearray(data[:54])
    struct.pack_into("<I", header, 2, 54 + 1024 + len(rows))
    struct.pack_into("<I", header, 10, 54 + 1024)
    struct.pack_into("<H", header, 28, 8)
    struct.pack_into("<II", header, 46, 256, 0)
    return bytes(header) + palette + bytes(rows)


def main():
    src, dest = sys.argv[1], sys.argv[2]
    opts = set(sys.argv[3:])
    try:
        if "--magick" in opts:
            png = subprocess.run(["/usr/bin/convert", src, "png:-"], capture_output=True, check=True).stdout
            im = Image.open(io.BytesIO(png))
        elif "--widen2" in opts:
            with open(src, "rb") as f:
                im = Image.open(io.BytesIO(widen_2bit_bmp(f.read())))
        else:
            im = Image.open(src)
        im.load()
    except Exception as e:  # any refusal is a verdict, not a test failure
        print("could not decode: %s" % e, file=sys.stderr)
        return 2
    if "--bits" in opts:
        values = im.getdata() if im.mode in ("1", "P", "L") else im.convert("L").getdata()
        data = bytearray()
        for v in values:
            data += b"\xff\xff\xff\xff" if v else b"\x00\x00\x00\xff"
    else:
        data = im.convert("RGBA").tobytes()
    with open(dest, "wb") as out:
        out.write(b"%d %d\n" % im.size)
        out.write(bytes(data))
    return 0


if __name__ == "__main__":
    sys.exit(main())
