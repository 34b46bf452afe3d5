#!/usr/bin/env python3
"""Decodes image files with Pillow (ImageMagick for a JPEG that Pillow will
not finish) and writes their pixels the way the library's loaders lay them
out: row 0 is the bottom row, 8 bits per sample, and the component count of
the file type (PNG: grey 1, grey+alpha 1, RGB 3, palette 3, RGBA 4; JPEG 3).

usage: reference_pixels.py OUTDIR FILE...
Prints one line per file, in order: "INDEX ok N W H" after writing
OUTDIR/INDEX.raw, or "INDEX fail REASON".
"""
import subprocess
import sys
import warnings

from PIL import Image


def png_components(path):
    with open(path, "rb") as f:
        head = f.read(26)
    if len(head) < 26:
        return None
    return {0: 1, 2: 3, 3: 3, 4: 1, 6: 4}.get(head[25])


def grey_bytes(im):
    """One 8-bit grey sample per pixel, top row first."""
    if im.mode in ("I", "I;16", "I;16B"):
        # 16-bit grey: keep the high byte.
        return bytes((v >> 8) & 255 for v in im.getdata())
    if im.mode in ("LA", "RGBA", "RGB"):
        # Grey with alpha arrives as LA (8-bit) or RGBA with equal colours (16-bit).
        return im.getchannel(0).tobytes()
    return im.convert("L").tobytes()


def from_pillow(path, n):
    im = Image.open(path)
    im.load()
    w, h = im.size
    if n == 1:
        data = grey_bytes(im)
    elif n == 3:
        if im.mode not in ("RGB", "P", "L", "1"):
            raise ValueError("mode " + im.mode)
        data = im.convert("RGB").tobytes()
    else:
        data = im.convert("RGBA").tobytes()
    return w, h, data


def from_imagemagick(path):
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"],
                         capture_output=True, check=True).stdout
    # P6\nW H\n255\n then the samples.
    fields = ppm.split(maxsplit=4)
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit PPM")
    w, h = int(fields[1]), int(fields[2])
    data = fields[4]
    if len(data) < w * h * 3:
        raise ValueError("short PPM")
    return w, h, data[:w * h * 3]


def main():
    warnings.simplefilter("ignore")
    outdir = sys.argv[1]
    for index, path in enumerate(sys.argv[2:]):
        try:
            if path.lower().endswith(".png"):
                n = png_components(path)
                if n is None:
                    raise ValueError("not a PNG header")
                w, h, data = from_pillow(path, n)
            else:
                n = 3
                try:
                    w, h, data = from_pillow(path, n)
                except Exception:
                    w, h, data = from_imagemagick(path)
            stride = w * n
            rows = [data[y * stride:(y + 1) * stride] for y in range(h)]
            with open("%s/%d.raw" % (outdir, index), "wb") as out:
                out.write(b"".join(reversed(rows)))
            print("%d ok %d %d %d" % (index, n, w, h))
        except Exception as e:
            print("%d fail %s" % (index, str(e).replace("\n", " ")))


if __name__ == "__main__":
    main()
