#!/usr/bin/env python3
"""Writes tests/e2e/lib/dusktool_pixels.tsv (and dusktool_extended_pixels.tsv,
for the pictures converted with --extended): for each picture that
tests/e2e/dusktool.sh converts, the size, component count and SHA-256 that the
conversion must give, as decoded by Pillow (a reference decoder the library
does not use). Run by hand when the list of pictures changes; the test itself
reads only the table.

usage: dusktool_pixels.py [CORPUS_DIR]   (default: ../shared/corpus beside the repo)

The SHA-256 is of the picture in the library's texture row order: a PNG's or
JPEG's rows bottom row first, a DDS file's rows as the file keeps them. The
test reverses the rows of the PAM that `dusktool convert` writes (top row
first) before it hashes them, so both sides hash the same bytes. For PNG and
JPEG files that is the SHA-256 of the corpus tables (tests/corpus/NAME.tsv):
where a table has the file, the two must agree.

Components follow the library's rules: PNG grey and grey+alpha 1, RGB and
palette 3, RGBA 4; JPEG 3; DDS 3 without alpha, 4 with.
"""
import hashlib
import os
import sys

import PIL
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", "..", ".."))

# (file under the corpus, components)
PICTURES = [
    ("png/pngsuite/basn0g04.png", 1),
    ("png/pngsuite/basn4a16.png", 1),
    ("png/pngsuite/basi3p02.png", 3),
    ("png/pngsuite/basn6a08.png", 4),
    ("png/pillow/hopper.png", 3),
    ("jpeg/pillow/hopper.jpg", 3),
    ("jpeg/libjpeg-turbo/testimggray.jpg", 3),
    ("dds/pillow/dxt1-rgb-4bbp-noalpha_MipMaps-1.dds", 3),
    ("dds/pillow/dxt3-argb-8bbp-explicitalpha_MipMaps-1.dds", 4),
    ("dds/pillow/dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds", 4),
    ("dds/tacentview/BC1DXT1_RGB_Modern_317x177.dds", 3),
    ("dds/magnum/dxt3-incomplete-blocks.dds", 4),
]

# Converted with --extended: (file under the corpus, components).
EXTENDED_PICTURES = [
    ("bmp/bmpsuite/g/pal1bg.bmp", 3),
    ("bmp/bmpsuite/g/rgb16-565.bmp", 3),
    ("bmp/bmpsuite/g/rgb32.bmp", 3),
    ("bmp/pillow/rgb32bf-rgba.bmp", 4),
    ("bmp/bmpsuite/g/pal8v5.bmp", 3),
    ("tga/pillow/rgb32rle_top_right.tga", 4),
    ("dds/magnum/dxt10-bc7.dds", 4),
    ("dds/pillow/bc7-argb-8bpp_MipMaps-1.dds", 4),
]


def png_components(path):
    with open(path, "rb") as f:
        head = f.read(26)
    return {0: 1, 2: 3, 3: 3, 4: 1, 6: 4}.get(head[25]) if len(head) == 26 else None


def grey_bytes(im):
    """One 8-bit grey sample per pixel, top row first."""
    if im.mode in ("I", "I;16", "I;16B"):
        return bytes((v >> 8) & 255 for v in im.getdata())  # 16-bit grey: the high byte
    if im.mode in ("LA", "RGBA", "RGB"):
        return im.getchannel(0).tobytes()  # grey with alpha: the grey
    return im.convert("L").tobytes()


def texture_bytes(path, n):
    """(width, height, bytes in the library's row order)."""
    im = Image.open(path)
    im.load()
    w, h = im.size
    if n == 1:
        top_first = grey_bytes(im)
    else:
        top_first = im.convert("RGB" if n == 3 else "RGBA").tobytes()
    if path.lower().endswith(".dds"):
        return w, h, top_first
    row = w * n
    return w, h, b"".join(top_first[y * row:(y + 1) * row] for y in reversed(range(h)))


def table_hash(name, prefix=""):
    """The corpus table's SHA-256 for a corpus file, or None. prefix "ext-"
    reads the extended loaders' table."""
    kind, _, file = name.partition("/")
    path = os.path.join(REPO, "tests", "corpus", prefix + kind + ".tsv")
    if not os.path.exists(path):
        return None
    columns = None
    with open(path, encoding="ascii") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if line.startswith("#"):
                continue
            if columns is None:
                columns = fields
            elif fields[0] == file:
                return fields[columns.index("sha256")]
    return None


def write_table(corpus, pictures, out_name, prefix):
    lines = [
        "# Written by tests/e2e/lib/dusktool_pixels.py with Pillow %s; read by tests/e2e/dusktool.sh." % PIL.__version__,
        "file\tcomponents\twidth\theight\tsha256",
    ]
    for name, n in pictures:
        path = os.path.join(corpus, name)
        if name.endswith(".png") and png_components(path) != n:
            raise SystemExit("%s: the PNG rules give %s components, not %d" % (name, png_components(path), n))
        w, h, data = texture_bytes(path, n)
        if len(data) != w * h * n:
            raise SystemExit("%s: %d bytes decoded, not %d" % (name, len(data), w * h * n))
        digest = hashlib.sha256(data).hexdigest()
        table = table_hash(name, prefix) if not name.endswith(".dds") else None
        if table is not None and table != digest:
            raise SystemExit("%s: Pillow gives %s, the corpus table %s" % (name, digest, table))
        lines.append("%s\t%d\t%d\t%d\t%s" % (name, n, w, h, digest))
    with open(os.path.join(HERE, out_name), "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


def main():
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "..", "shared", "corpus")
    write_table(corpus, PICTURES, "dusktool_pixels.tsv", "")
    write_table(corpus, EXTENDED_PICTURES, "dusktool_extended_pixels.tsv", "ext-")


if __name__ == "__main__":
    main()
