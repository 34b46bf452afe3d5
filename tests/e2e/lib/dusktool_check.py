#!/usr/bin/env python3
"""Checks a picture written by `dusktool convert` against an independent
decoding of its input.

usage: dusktool_check.py IN OUT COMPONENTS

IN is a PNG or JPEG (expected: the picture upright, with the library's
component counts) or a DDS (expected: Pillow's picture upside down, since DDS
textures keep the file's row order and dusktool writes the last row first).
OUT is read with Pillow (PNG, TGA) or ImageMagick (PAM). Prints what differs
and exits 1, or exits 0.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "loaders", "tests"))
import reference_pixels  # noqa: E402
from PIL import Image  # noqa: E402

MODES = {1: "L", 3: "RGB", 4: "RGBA"}


def expected(path, n):
    if path.lower().endswith(".dds"):
        im = Image.open(path).convert(MODES[n])
        return im.size, im.transpose(Image.FLIP_TOP_BOTTOM).tobytes()
    if path.lower().endswith(".png") and reference_pixels.png_components(path) != n:
        raise SystemExit("expected %d components, the PNG rules give %d" % (n, reference_pixels.png_components(path)))
    w, h, data = reference_pixels.from_pillow(path, n)
    return (w, h), data


def written(path, n):
    if path.lower().endswith(".pam"):
        with open(path, "rb") as f:
            head = f.read(200).split(b"ENDHDR\n")[0].decode()
        tuple_type = {1: "GRAYSCALE", 3: "RGB", 4: "RGB_ALPHA"}[n]
        if "DEPTH %d" % n not in head or "TUPLTYPE " + tuple_type not in head:
            raise SystemExit("PAM header is %r" % head)
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, check=True).stdout
        w, h = map(int, size.split())
        raw = {1: "gray", 3: "rgb", 4: "rgba"}[n]
        data = subprocess.run(["convert", path, "-depth", "8", raw + ":-"], capture_output=True, check=True).stdout
        return (w, h), data
    im = Image.open(path)
    if im.mode != MODES[n]:
        raise SystemExit("%s is %s, not %s" % (path, im.mode, MODES[n]))
    return im.size, im.tobytes()


def main():
    src, out, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    want_size, want = expected(src, n)
    got_size, got = written(out, n)
    if want_size != got_size:
        raise SystemExit("size %s, expected %s" % (got_size, want_size))
    if want != got:
        bad = sum(1 for a, b in zip(want, got) if a != b)
        raise SystemExit("%d of %d bytes differ" % (bad, len(want)))


if __name__ == "__main__":
    main()
