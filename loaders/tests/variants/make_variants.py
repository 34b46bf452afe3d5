#!/usr/bin/python3
"""Writes the DDS and OS/2 bitmap files of this folder with the tools that
make them in the wild, and variants.tsv, the texels each should give.

Run by hand from anywhere, with Debian's gimp, imagemagick, netpbm and
python3-pil installed; the tests read what it writes, never this script.

The pictures the writers are given are made here (colour.png, grey.png,
normals.png, palette.png, bilevel.png). The expected texels come from those
pictures, not from the written files: for a packed DDS format, each channel
quantized as GIMP quantizes it (to the nearest step for fields of 8 bits or
fewer; RGB10A2's 10-bit fields as v << 2 and its 2-bit alpha as v >> 6) and
widened back to the nearest of q * 255 / max, as the driver reads it; for
the OS/2 bitmaps, the picture itself (lossless). RXGB is lossy: its expected
texels are Pillow's decode of the same blocks under a DXT5 header, alpha
moved back into red.
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 13, 7  # not a multiple of 4: partial blocks, rows of odd byte counts

GL = {"RGBA4": 0x8056, "RGB5_A1": 0x8057, "RGB10_A2": 0x8059, "R3_G3_B2": 0x2A10, "RGB565": 0x8D62,
      "LUMINANCE8_ALPHA8": 0x8045, "RGB": 0x1907}

# GIMP's compression-format and format arguments of file-dds-save.
NONE, RXGB = 0, 7
FMT_R5G6B5, FMT_RGBA4, FMT_RGB5A1, FMT_RGB10A2, FMT_R3G3B2, FMT_L8A8 = 5, 6, 7, 8, 9, 12
SAVE_LAYER, SAVE_CUBE, SAVE_ARRAY = 0, 1, 3
CUBE_SIDE = 4
FACES = ["positive x", "negative x", "positive y", "negative y", "positive z", "negative z"]

# file: (source, compression, format, savetype, mipmaps, expected)
# expected: ("packed", GL internal format, bytes a texel, [(channel, bits, rule)] from the lowest bits)
#           ("refused", words of the reason), ("rxgb",), ("la",)
ROUND, SHIFT = "round", "shift"
RGBA4 = [(2, 4, ROUND), (1, 4, ROUND), (0, 4, ROUND), (3, 4, ROUND)]
RGB5A1 = [(2, 5, ROUND), (1, 5, ROUND), (0, 5, ROUND), (3, 1, ROUND)]
RGB10A2 = [(0, 10, SHIFT), (1, 10, SHIFT), (2, 10, SHIFT), (3, 2, SHIFT)]
R3G3B2 = [(2, 2, ROUND), (1, 3, ROUND), (0, 3, ROUND)]
B5G6R5 = [(2, 5, ROUND), (1, 6, ROUND), (0, 5, ROUND)]
UNNAMED = "does not name its pixels"
DDS = {
    "gimp-rgba4.dds": ("colour", NONE, FMT_RGBA4, SAVE_LAYER, 0, ("packed", GL["RGBA4"], 2, RGBA4)),
    "gimp-rgba4-mips.dds": ("colour", NONE, FMT_RGBA4, SAVE_LAYER, 1, ("packed", GL["RGBA4"], 2, RGBA4)),
    "gimp-rgb5a1.dds": ("colour", NONE, FMT_RGB5A1, SAVE_LAYER, 0, ("packed", GL["RGB5_A1"], 2, RGB5A1)),
    "gimp-rgb10a2.dds": ("colour", NONE, FMT_RGB10A2, SAVE_LAYER, 0, ("packed", GL["RGB10_A2"], 4, RGB10A2)),
    "gimp-r3g3b2.dds": ("colour", NONE, FMT_R3G3B2, SAVE_LAYER, 0, ("packed", GL["R3_G3_B2"], 1, R3G3B2)),
    "gimp-l8a8.dds": ("grey", NONE, FMT_L8A8, SAVE_LAYER, 0, ("la",)),
    "gimp-array-b5g6r5.dds": ("colour", NONE, FMT_R5G6B5, SAVE_ARRAY, 0, ("packed", GL["RGB565"], 2, B5G6R5)),
    "gimp-array-b4g4r4a4.dds": ("colour", NONE, FMT_RGBA4, SAVE_ARRAY, 0, ("packed", GL["RGBA4"], 2, RGBA4)),
    "gimp-array-b5g5r5a1.dds": ("colour", NONE, FMT_RGB5A1, SAVE_ARRAY, 0, ("packed", GL["RGB5_A1"], 2, RGB5A1)),
    "gimp-array-r10g10b10a2.dds": ("colour", NONE, FMT_RGB10A2, SAVE_ARRAY, 0,
                                   ("packed", GL["RGB10_A2"], 4, RGB10A2)),
    "gimp-array-r3g3b2.dds": ("colour", NONE, FMT_R3G3B2, SAVE_ARRAY, 0, ("refused", UNNAMED)),
    "gimp-array-l8a8.dds": ("grey", NONE, FMT_L8A8, SAVE_ARRAY, 0, ("refused", UNNAMED)),
    "gimp-rxgb.dds": ("normals", RXGB, 0, SAVE_LAYER, 1, ("rxgb",)),
    # Six faces of 4 x 4, from cube0.png to cube5.png: rows "FILE#N" for faces 1 to 5.
    "gimp-cube-rgb5a1.dds": ("cube", NONE, FMT_RGB5A1, SAVE_CUBE, 0, ("packed", GL["RGB5_A1"], 2, RGB5A1)),
}

# file: (source, command after "tool in out")
BMP = {
    "magick-os2-24.bmp": ("colour", ["convert", "{in}", "-alpha", "off", "BMP2:{out}"]),
    "magick-os2-8.bmp": ("colour", ["convert", "{in}", "-alpha", "off", "-type", "Palette", "BMP2:{out}"]),
    "magick-os2-4.bmp": ("palette", ["convert", "{in}", "-type", "Palette", "BMP2:{out}"]),
    "magick-os2-1.bmp": ("bilevel", ["convert", "{in}", "-type", "Bilevel", "BMP2:{out}"]),
    "netpbm-os2-24.bmp": ("colour", ["ppmtobmp", "-os2", "-bpp", "24", "{ppm}"]),
    "netpbm-os2-8.bmp": ("colour", ["ppmtobmp", "-os2", "{ppm}"]),
    "netpbm-os2-4.bmp": ("palette", ["ppmtobmp", "-os2", "{ppm}"]),
    "netpbm-os2-1.bmp": ("bilevel", ["ppmtobmp", "-os2", "{ppm}"]),
}


def sources():
    colour = Image.new("RGBA", (W, H))
    grey = Image.new("RGBA", (W, H))
    normals = Image.new("RGBA", (W, H))
    for y in range(H):
        for x in range(W):
            colour.putpixel((x, y), ((x * 255) // (W - 1), (y * 255) // (H - 1), (x * 37 + y * 91) % 256,
                                     (255 - (x + y) * 17) % 256))
            g = (x * 19 + y * 41) % 256
            grey.putpixel((x, y), (g, g, g, (x * 23 + 255 - y * 30) % 256))
            # A bumpy surface's normals: x and y across the picture, z what is left.
            nx, ny = (x - 6) / 7.0, (y - 3) / 4.0
            nz = max(0.0, 1.0 - 0.5 * (nx * nx + ny * ny)) ** 0.5
            length = (nx * nx + ny * ny + nz * nz) ** 0.5
            normals.putpixel((x, y), tuple(int((c / length) * 127 + 128) for c in (nx, ny, nz)) + (255,))
    cube = []
    for face in range(6):
        picture = Image.new("RGBA", (CUBE_SIDE, CUBE_SIDE))
        for y in range(CUBE_SIDE):
            for x in range(CUBE_SIDE):
                picture.putpixel((x, y), ((x * 85 + face * 40) % 256, (y * 85 + face * 90) % 256, face * 51,
                                          255 if (x + y + face) % 3 else 0))
        cube.append(picture)
    opaque = colour.convert("RGB")
    palette = opaque.quantize(colors=12).convert("RGB")
    bilevel = opaque.convert("L").point(lambda v: 255 if v > 110 else 0).convert("RGB")
    out = {"colour": colour, "grey": grey, "normals": normals, "palette": palette, "bilevel": bilevel}
    for face, picture in enumerate(cube):
        out["cube%d" % face] = picture
    return out


SCRIPT = """
(define (save-cube srcs names out format)
  ; one layer a face, named as the cube-map export finds them
  (let* ((image (car (file-png-load 1 (car srcs) (car srcs))))
         (layer (car (gimp-image-get-active-layer image))))
    (gimp-item-set-name layer (car names))
    (let loop ((srcs (cdr srcs)) (names (cdr names)))
      (if (pair? srcs)
        (let ((face (car (gimp-file-load-layer 1 image (car srcs)))))
          (gimp-image-insert-layer image face 0 -1)
          (gimp-item-set-name face (car names))
          (loop (cdr srcs) (cdr names)))))
    (file-dds-save 1 image layer out out 0 0 1 format -1 0 0 0 0 2.2 0 0 0.5)
    (gimp-image-delete image)))

(define (save-dds src out compression format savetype mipmaps)
  (let* ((image (car (file-png-load 1 src src)))
         (layer (car (gimp-image-get-active-layer image))))
    (if (= savetype 3)
      ; a second element, inverted, under the first: only the first is read
      (let ((copy (car (gimp-layer-copy layer TRUE))))
        (gimp-image-insert-layer image copy 0 1)
        (gimp-drawable-invert copy FALSE)))
    (file-dds-save 1 image layer out out compression mipmaps savetype format -1 0 0 0 0 2.2 0 0 0.5)
    (gimp-image-delete image)))
"""


def run(command, **kw):
    return subprocess.run(command, check=True, capture_output=True, **kw)


def versions():
    gimp = run(["gimp", "--version"]).stdout.decode().strip()
    magick = run(["convert", "-version"]).stdout.decode().splitlines()[0]
    netpbm = run(["ppmtobmp", "--version"]).stderr.decode().splitlines()[0].replace("ppmtobmp: ", "")
    import PIL
    return [gimp, magick, netpbm, "Pillow " + PIL.__version__]


def quantize(v, bits, rule):
    m = (1 << bits) - 1
    if rule == SHIFT:
        return v << (bits - 8) if bits > 8 else v >> (8 - bits)
    return (v * m * 2 + 255) // 510


def widen(q, bits):
    m = (1 << bits) - 1
    return (q * 255 * 2 + m) // (2 * m)


def expected_packed(picture, fields):
    out = []
    for p in picture.getdata():
        texel = [0, 0, 0, 255]
        for channel, bits, rule in fields:
            texel[channel] = widen(quantize(p[channel], bits, rule), bits)
        out.append(tuple(texel))
    return out


def expected_rxgb(path):
    data = open(path, "rb").read()
    as_dxt5 = data[:84] + b"DXT5" + data[88:]
    decoded = Image.open(io.BytesIO(as_dxt5)).convert("RGBA")
    return [(a, g, b, 255) for _, g, b, a in decoded.getdata()]


def make_dds(work, pictures):
    lines = []
    for name, (src, compression, fmt, savetype, mipmaps, _) in sorted(DDS.items()):
        if savetype == SAVE_CUBE:
            lines.append('(save-cube (list %s) (list %s) "%s" %d)' % (
                " ".join('"%s"' % os.path.join(work, "%s%d.png" % (src, i)) for i in range(6)),
                " ".join('"%s"' % f for f in FACES), os.path.join(HERE, name), fmt))
            continue
        lines.append('(save-dds "%s" "%s" %d %d %d %d)' % (os.path.join(work, src + ".png"),
                                                          os.path.join(HERE, name), compression, fmt, savetype,
                                                          mipmaps))
    batch = "(begin (load \"%s\") %s (gimp-quit 0))" % (os.path.join(work, "save.scm"), " ".join(lines))
    with open(os.path.join(work, "save.scm"), "w") as f:
        f.write(SCRIPT)
    run(["gimp", "-i", "-b", batch], cwd=work)


def make_bmp(work):
    for name, (src, command) in sorted(BMP.items()):
        out = os.path.join(HERE, name)
        args = [a.format(**{"in": os.path.join(work, src + ".png"), "out": out,
                            "ppm": os.path.join(work, src + ".ppm")}) for a in command]
        written = run(args).stdout
        if args[0] == "ppmtobmp":
            with open(out, "wb") as f:
                f.write(written)


def hexes(texels):
    return "".join("%02x%02x%02x%02x" % t for t in texels)


def main():
    if not shutil.which("gimp") or not shutil.which("ppmtobmp"):
        sys.exit("needs gimp, imagemagick and netpbm")
    pictures = sources()
    work = tempfile.mkdtemp()
    for key, picture in pictures.items():
        picture.save(os.path.join(HERE, key + ".png"))
        picture.save(os.path.join(work, key + ".png"))
        picture.convert("RGB").save(os.path.join(work, key + ".ppm"))
    make_dds(work, pictures)
    make_bmp(work)
    shutil.rmtree(work)

    rows = []
    for name, (src, _, _, savetype, _, expected) in sorted(DDS.items()):
        if savetype == SAVE_CUBE:
            for face in range(6):
                rows.append((name + ("#%d" % face if face else ""), "loads", "%04x" % expected[1], str(expected[2]),
                             "1", hexes(expected_packed(pictures["%s%d" % (src, face)], expected[3]))))
            continue
        picture = pictures[src]
        if expected[0] == "refused":
            rows.append((name, "refused", "-", "-", "-", expected[1]))
        elif expected[0] == "packed":
            rows.append((name, "loads", "%04x" % expected[1], str(expected[2]), "1",
                         hexes(expected_packed(picture, expected[3]))))
        elif expected[0] == "la":
            rows.append((name, "loads", "%04x" % GL["LUMINANCE8_ALPHA8"], "2", "0", hexes(picture.getdata())))
        else:
            rows.append((name, "loads", "%04x" % GL["RGB"], "3", "1", hexes(expected_rxgb(os.path.join(HERE, name)))))
    for name, (src, _) in sorted(BMP.items()):
        # Texture row 0 is the bottom row of a bitmap.
        picture = pictures[src].convert("RGB").convert("RGBA").transpose(Image.Transpose.FLIP_TOP_BOTTOM)
        rows.append((name, "loads", "%04x" % GL["RGB"], "3", "0", hexes(picture.getdata())))

    with open(os.path.join(HERE, "variants.tsv"), "w", encoding="ascii") as out:
        out.write("# What each file of this folder gives through the extended loaders; made by make_variants.py.\n")
        out.write("# format: the internal format of the upload (RGB for a plain 3-component texture); bytes: of a\n")
        out.write("# stored texel; tolerance: the largest difference allowed of a channel read back; texels:\n")
        out.write("# RGBA, texture row 0 first, %d x %d (cube faces %d x %d, FILE#N for face N past the first);\n"
                  % (W, H, CUBE_SIDE, CUBE_SIDE))
        out.write("# for a refusal, words of its reason.\n")
        for v in versions():
            out.write("# tool: %s\n" % v)
        out.write("file\toutcome\tformat\tbytes\ttolerance\ttexels\n")
        for r in rows:
            out.write("\t".join(r) + "\n")
    print("wrote %d files and variants.tsv" % (len(DDS) + len(BMP)))


if __name__ == "__main__":
    main()
