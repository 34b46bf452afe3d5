"""Regenerates the image tables (bmp, dds, jpeg, png, tga, and ext-bmp and
ext-tga: the bmp and tga folders through the extended loaders) from reference
tools.

Run by hand through tests/corpus/regenerate.py, with a Python that has Pillow
(Debian's /usr/bin/python3 with python3-pil) and ImageMagick's convert on
PATH; the tests never run any of this.

For every file the reference row is built the way the corpus tests built
their expectation before the tables existed (loaders/tests/reference_*.py
and the per-format lists of those tests, kept here): Pillow, ImageMagick
where Pillow does not read the file as the loader should, and for a few
files the file's own bytes. The reference pixels are laid out as the loader
lays them out (row order, component count) and hashed.

A reference row may leave fields as None where it has no opinion (a test
that only checked the size): those fields are taken from the library's row.
A whole row of None means no opinion at all. Every row with a field left out,
or where the library deliberately differs from a reference, carries a
one-line reason, listed in the rules below.
"""
import hashlib
import io
import os
import struct
import subprocess
import sys
import warnings

import tables

# kind: the kind of failure the library's load left (failureKindName), the
# library's own word: no reference has an opinion on it (None in their rows).
COLUMNS = ["file", "outcome", "width", "height", "components", "format", "levels", "sha256", "kind"]

GL_ALPHA, GL_RGB, GL_RGBA = 0x1906, 0x1907, 0x1908
DXT1, DXT3, DXT5 = 0x83F0, 0x83F2, 0x83F3
PLAIN_FORMAT = {1: GL_ALPHA, 3: GL_RGB, 4: GL_RGBA}

HERE = tables.HERE
SOURCE = os.path.dirname(os.path.dirname(HERE))


class Unexplained(Exception):
    """A reference that could not be had where the old test required one."""


# ---- reference tools ---------------------------------------------------------

def _pillow():
    from PIL import Image  # imported late, so that --help works without it
    return Image


def tool_notes():
    try:
        import PIL
        pillow = "Pillow " + PIL.__version__
    except ImportError:
        pillow = "Pillow absent"
    return [
        "reference: " + pillow,
        "reference: " + tables.tool_version(["convert", "-version"]),
        "reference: python " + sys.version.split()[0],
    ]


def pillow_open(path_or_bytes):
    Image = _pillow()
    im = Image.open(io.BytesIO(path_or_bytes) if isinstance(path_or_bytes, bytes) else path_or_bytes)
    im.load()
    return im


def magick_png(path):
    """The picture as ImageMagick decodes it, read back through Pillow."""
    png = subprocess.run(["convert", path, "png:-"], capture_output=True, check=True).stdout
    return pillow_open(png)


def magick_rgba(path):
    """ImageMagick's raw RGBA bytes, top row first."""
    return subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout


def magick_ppm(path):
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    fields = ppm.split(maxsplit=4)
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit PPM")
    w, h = int(fields[1]), int(fields[2])
    data = fields[4]
    if len(data) < w * h * 3:
        raise ValueError("short PPM")
    return w, h, data[:w * h * 3]


# ---- helpers -------------------------------------------------------------------

def sha(data):
    return hashlib.sha256(bytes(data)).hexdigest()


def refused(f):
    return [tables.escape(f), "refused", "-", "-", "-", "-", "-", "-", None]


def loaded(f, w, h, n, fmt, levels, digest):
    return [tables.escape(f), "loads", str(w), str(h), str(n),
            None if fmt is None else "0x%04x" % fmt, str(levels), digest, None]


def bottom_up(data, w, h, n):
    stride = w * n
    return b"".join(data[y * stride:(y + 1) * stride] for y in reversed(range(h)))


def regenerate(name, binary, corpus, expect):
    """Runs expect(file) -> (reference row or None, reason or None) for every
    row of the library's report, merges and writes the table."""
    ours = tables.report(binary, corpus, name)
    theirs, reasons, unexplained = {}, {}, []
    for row in ours:
        key = row[0]
        try:
            reference, reason = expect(key)
        except Unexplained as e:
            unexplained.append("%s: %s" % (key, e))
            reference, reason = None, None
        if reference is not None:
            # Fields the reference has no opinion on are the library's.
            reference = [mine if want is None else want for want, mine in zip(reference, row)]
        theirs[(key,)] = reference
        if reason:
            reasons[key] = reason
        # Strict: the references above already hold every deliberate
        # difference, so a reason kept in the old table excuses nothing.
        if reference is not None and reference != row:
            unexplained.append("%s: library %s, reference %s" % (key, row, reference))
    if unexplained:
        return unexplained
    rows, more = tables.merge(name, COLUMNS, ["file"], ours, theirs)
    for r in rows:
        if r[0] in reasons:
            r[-1] = reasons[r[0]]
    if more:
        return more
    tables.write_table(name, tool_notes(), COLUMNS, rows)
    return []


# ---- PNG and JPEG: Pillow, as the loaders lay the pixels out -------------

def png_components(path):
    with open(path, "rb") as f:
        head = f.read(26)
    if len(head) < 26:
        return None
    return {0: 1, 2: 3, 3: 3, 4: 1, 6: 4}.get(head[25])


def grey_bytes(im):
    if im.mode in ("I", "I;16", "I;16B"):
        return bytes((v >> 8) & 255 for v in im.getdata())  # 16-bit grey: the high byte
    if im.mode in ("LA", "RGBA", "RGB"):
        return im.getchannel(0).tobytes()  # grey with alpha arrives as LA or RGBA
    return im.convert("L").tobytes()


def from_pillow(path, n):
    im = pillow_open(path)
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


# Corrupt files (signature, header, checksums, missing or cut-off data).
PNG_REJECTED = {
    "pillow/broken.png", "pillow/broken_data_stream.png", "pillow/truncated_end_chunk.png",
    "pillow/truncated_image.png", "pngsuite/xc1n0g08.png", "pngsuite/xc9n2c08.png",
    "pngsuite/xcrn0g04.png", "pngsuite/xcsn0g01.png", "pngsuite/xd0n2c08.png",
    "pngsuite/xd3n2c08.png", "pngsuite/xd9n2c08.png", "pngsuite/xdtn0g01.png",
    "pngsuite/xhdn0g08.png", "pngsuite/xlfn0g04.png", "pngsuite/xs1n0g01.png",
    "pngsuite/xs2n0g01.png", "pngsuite/xs4n0g01.png", "pngsuite/xs7n0g01.png",
}

# Files that libjpeg refuses: other precisions and processes, colour spaces it
# cannot turn into RGB, broken headers and tables.
JPEG_REJECTED = {
    "jpeg-decoder/crashtest/derive-huffman-codes-overflow.jpg",
    "jpeg-decoder/crashtest/empty.jpg",
    "jpeg-decoder/crashtest/invalid-dimensions.jpg",
    "jpeg-decoder/crashtest/max_size.jpg",
    "jpeg-decoder/crashtest/missing-frame-image-1410.jpg",
    "jpeg-decoder/crashtest/missing-sof.jpg",
    "jpeg-decoder/crashtest/missing-sos.jpg",
    "jpeg-decoder/crashtest/null_height.jpg",
    "jpeg-decoder/jpeg_lossless_sel1.jpg",
    "jpeg-decoder/mozilla/jpg-cmyk-1.jpg",
    "jpeg-decoder/mozilla/jpg-cmyk-2.jpg",
    "libjpeg-turbo/testorig12.jpg",
    "magnum/cmyk.jpg",
    "pillow/pil_sample_cmyk.jpg",
}


def regen_png(binary, corpus):
    root = os.path.join(corpus, "png")

    def expect(f):
        if f in PNG_REJECTED:
            return refused(f), None
        path = os.path.join(root, f)
        n = png_components(path)
        if n is None:
            raise Unexplained("not a PNG header, yet not listed as refused")
        try:
            w, h, data = from_pillow(path, n)
        except Exception as e:
            raise Unexplained("Pillow cannot decode it: %s" % e)
        return loaded(f, w, h, n, PLAIN_FORMAT[n], 1, sha(bottom_up(data, w, h, n))), None

    return regenerate("png", binary, corpus, expect)


def regen_jpeg(binary, corpus):
    root = os.path.join(corpus, "jpeg")

    def expect(f):
        if f in JPEG_REJECTED:
            return refused(f), None
        path = os.path.join(root, f)
        try:
            w, h, data = from_pillow(path, 3)
        except Exception:
            # ImageMagick for a JPEG that Pillow will not finish.
            try:
                w, h, data = magick_ppm(path)
            except Exception as e:
                raise Unexplained("neither Pillow nor ImageMagick decodes it: %s" % e)
        return loaded(f, w, h, 3, GL_RGB, 1, sha(bottom_up(data, w, h, 3))), None

    return regenerate("jpeg", binary, corpus, expect)


# ---- BMP: the corpus list of loaders/tests/BmpLoader_plain_test.cpp ----------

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


def reference_rgba(path, option):
    """(width, height, RGBA top row first) as reference_rgba.py gave them."""
    if option == "masks":
        return bitfield_pixels(path)
    if option == "magick":
        im = magick_png(path)
    elif option == "widen2":
        with open(path, "rb") as f:
            im = pillow_open(widen_2bit_bmp(f.read()))
    else:
        im = pillow_open(path)
    if option == "bits":
        values = im.getdata() if im.mode in ("1", "P", "L") else im.convert("L").getdata()
        data = bytearray()
        for v in values:
            data += b"\xff\xff\xff\xff" if v else b"\x00\x00\x00\xff"
    else:
        data = im.convert("RGBA").tobytes()
    return im.size[0], im.size[1], bytes(data)


def bmp_alpha_bytes(path):
    """The fourth byte of each pixel of an uncompressed 32-bit BMP, texture
    order (bottom row first)."""
    with open(path, "rb") as f:
        data = f.read()
    off, = struct.unpack_from("<I", data, 10)
    w, h = struct.unpack_from("<ii", data, 18)
    rows = [data[off + r * w * 4: off + (r + 1) * w * 4][3::4] for r in range(abs(h))]
    return rows if h > 0 else list(reversed(rows))


REJECT, EITHER, DECODE = "reject", "either", "decode"

# file: (expect, width, height, components, reference, same_as, skipped_zero, reason)
# reference: "pillow", "bits" (1-bit: set bits white, clear bits black), "magick",
# "widen2", or None (size checked only; the reason says why).
# Pillow, where it reads the file as this loader should; ImageMagick where
# Pillow does not (its run-length decoder misplaces RLE4 nibbles and delta
# skips); the same picture stored plainly where neither reads the file.
# skipped_zero: the reference paints skipped pixels with palette entry 0,
# (128, 0, 255); the loader leaves them zero.
R = (REJECT, 0, 0, 0, None, None, False, None)
BMP_RULES = {
    "bmpsuite/b/badbitcount.bmp": R,
    "bmpsuite/b/badbitssize.bmp": (DECODE, 127, 64, 3, "bits", None, False, None),
    "bmpsuite/b/baddens1.bmp": (DECODE, 127, 64, 3, "bits", None, False, None),
    "bmpsuite/b/baddens2.bmp": (DECODE, 127, 64, 3, "bits", None, False, None),
    "bmpsuite/b/badfilesize.bmp": (DECODE, 127, 64, 3, "bits", None, False, None),
    "bmpsuite/b/badheadersize.bmp": R,
    "bmpsuite/b/badpalettesize.bmp": (DECODE, 127, 64, 3, "pillow", "bmpsuite/g/pal8.bmp", False,
                                      "biClrUsed is ignored: 256 entries are read, the picture is pal8.bmp's"),
    "bmpsuite/b/badplanes.bmp": R,
    "bmpsuite/b/badrle.bmp": (EITHER, 127, 64, 3, None, None, False,
                              "damaged run-length data: loading or refusing are both accepted, no reference"),
    "bmpsuite/b/badwidth.bmp": R,
    "bmpsuite/b/pal8badindex.bmp": (DECODE, 127, 64, 3, None, None, False,
                                    "size checked only: indices past the 101 stored entries read the bytes that"
                                    " follow the palette"),
    "bmpsuite/b/reallybig.bmp": R,
    "bmpsuite/b/rletopdown.bmp": R,
    "bmpsuite/b/shortfile.bmp": R,
    "bmpsuite/g/pal1.bmp": (DECODE, 127, 64, 3, "bits", None, False, None),
    "bmpsuite/g/pal1bg.bmp": (DECODE, 127, 64, 3, "bits", None, False, None),
    "bmpsuite/g/pal1wb.bmp": (DECODE, 127, 64, 3, "bits", None, False, None),
    "bmpsuite/g/pal4.bmp": (DECODE, 127, 64, 3, "pillow", None, False, None),
    "bmpsuite/g/pal4rle.bmp": (DECODE, 127, 64, 3, "magick", None, False, None),
    "bmpsuite/g/pal8-0.bmp": (DECODE, 127, 64, 3, "pillow", None, False, None),
    "bmpsuite/g/pal8.bmp": (DECODE, 127, 64, 3, "pillow", None, False, None),
    "bmpsuite/g/pal8nonsquare.bmp": (DECODE, 127, 32, 3, "pillow", None, False, None),
    "bmpsuite/g/pal8os2.bmp": R,
    "bmpsuite/g/pal8rle.bmp": (DECODE, 127, 64, 3, "pillow", "bmpsuite/g/pal8.bmp", False,
                               "ends its top row with end-of-bitmap alone: that row is still stored"),
    "bmpsuite/g/pal8topdown.bmp": (DECODE, 127, 64, 3, "pillow", None, False, None),
    "bmpsuite/g/pal8v4.bmp": R,
    "bmpsuite/g/pal8v5.bmp": R,
    "bmpsuite/g/pal8w124.bmp": (DECODE, 124, 61, 3, "pillow", None, False, None),
    "bmpsuite/g/pal8w125.bmp": (DECODE, 125, 62, 3, "pillow", None, False, None),
    "bmpsuite/g/pal8w126.bmp": (DECODE, 126, 63, 3, "pillow", None, False, None),
    "bmpsuite/g/rgb16-565.bmp": R,
    "bmpsuite/g/rgb16-565pal.bmp": R,
    "bmpsuite/g/rgb16.bmp": R,
    "bmpsuite/g/rgb24.bmp": (DECODE, 127, 64, 3, "pillow", None, False, None),
    "bmpsuite/g/rgb24pal.bmp": (DECODE, 127, 64, 3, "pillow", None, False, None),
    "bmpsuite/g/rgb32.bmp": (DECODE, 127, 64, 4, "pillow", None, False,
                             "the references read the fourth byte as padding, the loader keeps it as alpha"
                             " (alpha taken from the file)"),
    "bmpsuite/g/rgb32bf.bmp": R,
    "bmpsuite/q/pal1p1.bmp": (DECODE, 127, 64, 3, "bits", None, False, None),
    "bmpsuite/q/pal2.bmp": (DECODE, 127, 64, 3, "widen2", None, False,
                            "neither reference reads 2-bit files: the same indices stored as an 8-bit BMP"),
    "bmpsuite/q/pal4rletrns.bmp": (DECODE, 127, 64, 3, "magick", None, True,
                                   "skipped pixels stay zero, the reference paints them with palette entry 0"),
    "bmpsuite/q/pal8offs.bmp": (DECODE, 127, 64, 3, "pillow", None, False, None),
    "bmpsuite/q/pal8os2sp.bmp": R,
    "bmpsuite/q/pal8os2v2-16.bmp": R,
    "bmpsuite/q/pal8os2v2.bmp": R,
    "bmpsuite/q/pal8oversizepal.bmp": (DECODE, 127, 64, 3, "pillow", "bmpsuite/g/pal8.bmp", False,
                                       "only the first 256 palette entries are read: the picture is pal8.bmp's"),
    "bmpsuite/q/pal8rletrns.bmp": (DECODE, 127, 64, 3, "magick", None, True,
                                   "skipped pixels stay zero, the reference paints them with palette entry 0"),
    "bmpsuite/q/rgb16-231.bmp": R,
    "bmpsuite/q/rgb24jpeg.bmp": R,
    "bmpsuite/q/rgb24largepal.bmp": (DECODE, 127, 64, 3, "pillow", None, False, None),
    "bmpsuite/q/rgb24lprof.bmp": R,
    "bmpsuite/q/rgb24png.bmp": R,
    "bmpsuite/q/rgb24prof.bmp": R,
    "bmpsuite/q/rgb32-111110.bmp": R,
    "bmpsuite/q/rgb32bf-xbgr.bmp": R,
    "bmpsuite/q/rgb32fakealpha.bmp": (DECODE, 127, 64, 4, "pillow", None, False,
                                      "the references read the fourth byte as padding, the loader keeps it as"
                                      " alpha (alpha taken from the file)"),
    "bmpsuite/q/rgb32h52.bmp": R,
    "bmpsuite/q/rgba16-4444.bmp": R,
    "bmpsuite/q/rgba32.bmp": R,
    "bmpsuite/q/rgba32abf.bmp": R,
    "bmpsuite/q/rgba32h56.bmp": R,
    "pillow/hopper.bmp": R,
    "pillow/hopper_rle8.bmp": (DECODE, 128, 128, 3, "pillow", None, False, None),
    "pillow/hopper_rle8_grayscale.bmp": R,
    "pillow/hopper_rle8_row_overflow.bmp": (DECODE, 128, 128, 3, "magick", None, False,
                                            "runs reach past the row end: the loader clips them, as ImageMagick"
                                            " does"),
    "pillow/l2rgb_read.bmp": R,
    "pillow/mmap_error.bmp": (DECODE, 127, 64, 3, None, None, False,
                              "size checked only: bfOffBits points at the palette, which is then read as pixels"
                              " too"),
    "pillow/rgb32bf-abgr.bmp": R,
    "pillow/rgb32bf-rgba.bmp": R,
}


def regen_bmp(binary, corpus, name="bmp", rules=BMP_RULES):
    root = os.path.join(corpus, "bmp")

    def expect(f):
        if f not in rules:
            raise Unexplained("no rule for this file in regen_images.BMP_RULES")
        kind, w, h, n, reference, same_as, skipped_zero, reason = rules[f]
        if kind == REJECT:
            return refused(f), reason
        if kind == EITHER:
            return None, reason
        if reference is None:
            return loaded(f, w, h, n, PLAIN_FORMAT[n], 1, None), reason
        try:
            rw, rh, rgba = reference_rgba(os.path.join(root, same_as or f), reference)
        except Exception as e:
            raise Unexplained("the reference decoder could not read it: %s" % e)
        if (rw, rh) != (w, h):
            raise Unexplained("the reference gives %dx%d" % (rw, rh))
        # The plain loader keeps a 32-bit file's fourth byte as alpha; the
        # extended one takes alpha from its mask, as the reference does.
        alpha = bmp_alpha_bytes(os.path.join(root, f)) if n == 4 and name == "bmp" else None
        out = bytearray()
        for y in range(h):  # texture row y is the picture's row h - 1 - y
            row = rgba[(h - 1 - y) * w * 4:(h - y) * w * 4]
            for x in range(w):
                px = row[x * 4:x * 4 + 3]
                if skipped_zero and px == b"\x80\x00\xff":
                    px = b"\0\0\0"
                out += px
                if alpha is not None:
                    out.append(alpha[y][x])
                elif n == 4:
                    out.append(row[x * 4 + 3])
        return loaded(f, w, h, n, PLAIN_FORMAT[n], 1, sha(out)), reason

    return regenerate(name, binary, corpus, expect)


# ---- TGA: the corpus list of loaders/tests/TgaLoader_plain_test.cpp ----------

# file: (decodes, width, height, components, reference, mirrored, reason)
# mirrored: Pillow honours the right-to-left bit, the loader keeps file order.
TGA_MIRRORED = "Pillow honours the right-to-left bit, the loader keeps columns in file order"
TGA_RULES = {
    "pillow-common/1x1_l_bl_raw.tga": (True, 1, 1, 3, "pillow", False, None),
    "pillow-common/1x1_l_bl_rle.tga": (True, 1, 1, 3, "pillow", False, None),
    "pillow-common/1x1_l_tl_raw.tga": (True, 1, 1, 3, "pillow", False, None),
    "pillow-common/1x1_l_tl_rle.tga": (True, 1, 1, 3, "pillow", False, None),
    "pillow-common/200x32_l_bl_raw.tga": (True, 200, 32, 3, "pillow", False, None),
    "pillow-common/200x32_l_bl_rle.tga": (True, 200, 32, 3, "pillow", False, None),
    "pillow-common/200x32_l_tl_raw.tga": (True, 200, 32, 3, "pillow", False, None),
    "pillow-common/200x32_l_tl_rle.tga": (True, 200, 32, 3, "pillow", False, None),
    # 16-bit grey: grey and alpha.
    "pillow-common/200x32_la_bl_raw.tga": (True, 200, 32, 4, "pillow", False, None),
    "pillow-common/200x32_la_bl_rle.tga": (True, 200, 32, 4, "pillow", False, None),
    "pillow-common/200x32_la_tl_raw.tga": (True, 200, 32, 4, "pillow", False, None),
    "pillow-common/200x32_la_tl_rle.tga": (True, 200, 32, 4, "pillow", False, None),
    "pillow-common/200x32_p_bl_raw.tga": (True, 200, 32, 3, "pillow", False, None),
    "pillow-common/200x32_p_bl_rle.tga": (True, 200, 32, 3, "pillow", False, None),
    "pillow-common/200x32_p_tl_raw.tga": (True, 200, 32, 3, "pillow", False, None),
    "pillow-common/200x32_p_tl_rle.tga": (True, 200, 32, 3, "pillow", False, None),
    "pillow-common/200x32_rgb_bl_raw.tga": (True, 200, 32, 3, "pillow", False, None),
    "pillow-common/200x32_rgb_bl_rle.tga": (True, 200, 32, 3, "pillow", False, None),
    "pillow-common/200x32_rgb_tl_raw.tga": (True, 200, 32, 3, "pillow", False, None),
    "pillow-common/200x32_rgb_tl_rle.tga": (True, 200, 32, 3, "pillow", False, None),
    "pillow-common/200x32_rgba_bl_raw.tga": (True, 200, 32, 4, "pillow", False, None),
    "pillow-common/200x32_rgba_bl_rle.tga": (True, 200, 32, 4, "pillow", False, None),
    "pillow-common/200x32_rgba_tl_raw.tga": (True, 200, 32, 4, "pillow", False, None),
    "pillow-common/200x32_rgba_tl_rle.tga": (True, 200, 32, 4, "pillow", False, None),
    "pillow/200x32_p_bl_raw_origin.tga": (True, 200, 32, 3, "pillow", False, None),
    "pillow/cross_scan_line.tga": (True, 2, 2, 3, "pillow", False, None),
    "pillow/cross_scan_line_truncated.tga": (False, 0, 0, 0, None, False, None),
    "pillow/la.tga": (True, 64, 64, 4, "pillow", False, None),
    "pillow/p_16.tga": (True, 128, 128, 3, "pillow", False, None),
    # Header only, with a colour map of 8-bit entries.
    "pillow/p_8.tga": (False, 0, 0, 0, None, False, None),
    "pillow/rgb32rle.tga": (True, 199, 199, 4, "pillow", False, None),
    "pillow/rgb32rle_bottom_right.tga": (True, 199, 199, 4, "pillow", True, TGA_MIRRORED),
    "pillow/rgb32rle_top_right.tga": (True, 199, 199, 4, "pillow", True, TGA_MIRRORED),
    "pillow/rgba16.tga": (True, 2, 1, 3, "pillow", False, None),
    "pillow/tga_id_field.tga": (True, 100, 100, 3, "pillow", False, None),
    "tacentview/Dock317x177.tga": (True, 317, 177, 3, "pillow", False, None),
    "tacentview/WhiteBorderRLE.tga": (True, 512, 512, 3, "magick", False,
                                      "Pillow stops at its packets that cross rows: ImageMagick is the reference"),
    "tacentview/newcage.tga": (True, 256, 256, 4, "pillow", False, None),
}


def regen_tga(binary, corpus, name="tga", rules=TGA_RULES):
    root = os.path.join(corpus, "tga")

    def expect(f):
        if f not in rules:
            raise Unexplained("no rule for this file in regen_images.TGA_RULES")
        decodes, w, h, n, reference, mirrored, reason = rules[f]
        if not decodes:
            return refused(f), reason
        try:
            rw, rh, rgba = reference_rgba(os.path.join(root, f), reference)
        except Exception as e:
            raise Unexplained("the reference decoder could not read it: %s" % e)
        if (rw, rh) != (w, h):
            raise Unexplained("the reference gives %dx%d" % (rw, rh))
        out = bytearray()
        for y in range(h):
            row = rgba[(h - 1 - y) * w * 4:(h - y) * w * 4]
            for x in range(w):
                sx = w - 1 - x if mirrored else x
                out += row[sx * 4:sx * 4 + n]
        return loaded(f, w, h, n, PLAIN_FORMAT[n], 1, sha(out)), reason

    return regenerate(name, binary, corpus, expect)


# ---- The extended BMP and TGA loaders: the same folders ----------------------
# A file they read as the plain loaders do keeps its rule above; these rules
# are for the files they read otherwise, or read at all.

def ext_bmp_rules(root):
    def pillow(w, h, n=3):
        return (DECODE, w, h, n, "pillow", None, False, None)

    def magick(w, h, n=3, reason=None):
        return (DECODE, w, h, n, "magick", None, False, reason)

    narrow = ("values widened as v * 255 / max; ImageMagick shifts them up unfilled (same top bits), Pillow"
              " does not read these masks")
    wide = "values narrowed as v * 255 / max, within 1 of ImageMagick; Pillow does not read these masks"
    rules = dict(BMP_RULES)
    for f in ("bmpsuite/b/badbitssize.bmp", "bmpsuite/b/baddens1.bmp", "bmpsuite/b/baddens2.bmp",
              "bmpsuite/b/badfilesize.bmp", "bmpsuite/g/pal1.bmp", "bmpsuite/g/pal1bg.bmp", "bmpsuite/g/pal1wb.bmp",
              "bmpsuite/q/pal1p1.bmp", "bmpsuite/g/pal8v4.bmp", "bmpsuite/g/pal8v5.bmp", "bmpsuite/g/rgb16-565.bmp",
              "bmpsuite/g/rgb16-565pal.bmp", "bmpsuite/g/rgb16.bmp", "bmpsuite/g/rgb32.bmp",
              "bmpsuite/q/rgb32fakealpha.bmp", "bmpsuite/q/rgb24lprof.bmp", "bmpsuite/q/rgb24prof.bmp",
              "bmpsuite/q/rgb32bf-xbgr.bmp"):
        rules[f] = pillow(127, 64)
    rules["pillow/hopper.bmp"] = pillow(128, 128)
    # OS/2 1.x bitmaps (12-byte header); pal8os2sp.bmp's palette is cut short.
    for f in ("bmpsuite/g/pal8os2.bmp", "bmpsuite/q/pal8os2sp.bmp"):
        rules[f] = pillow(127, 64)
    rules["pillow/hopper_rle8_grayscale.bmp"] = pillow(256, 10)
    rules["pillow/rgb32bf-abgr.bmp"] = pillow(127, 64, 4)
    rules["pillow/rgb32bf-rgba.bmp"] = pillow(127, 64, 4)
    pillow_refuses = "Pillow does not read these masks: ImageMagick is the reference"
    for f in ("bmpsuite/g/rgb32bf.bmp", "bmpsuite/q/rgb32h52.bmp"):
        rules[f] = magick(127, 64, 3, pillow_refuses)
    for f in ("bmpsuite/q/rgba32.bmp", "bmpsuite/q/rgba32h56.bmp"):
        rules[f] = magick(127, 64, 4, pillow_refuses)
    rules["bmpsuite/q/rgba32abf.bmp"] = (DECODE, 127, 64, 4, "magick", "bmpsuite/q/rgba32h56.bmp", False,
                                         "neither reference reads BI_ALPHABITFIELDS: the same masks in a 56-byte"
                                         " header (rgba32h56.bmp) through ImageMagick")
    for f, n, reason in (("bmpsuite/q/rgb16-231.bmp", 3, narrow), ("bmpsuite/q/rgb32-111110.bmp", 3, wide),
                         ("bmpsuite/q/rgba16-4444.bmp", 4, narrow)):
        rules[f] = (DECODE, 127, 64, n, "masks", None, False, reason)
    return rules


def bitfield_pixels(path):
    """(width, height, RGBA top row first) of an uncompressed bit-field BMP,
    each masked value widened as v * 255 / max, checked against ImageMagick:
    a channel wider than 8 bits within 1 of it, a narrower one with the same
    top bits (ImageMagick moves such a value up without filling the bits
    below it, so that its full value is not 255)."""
    with open(path, "rb") as f:
        data = f.read()
    off, = struct.unpack_from("<I", data, 10)
    size, w, h = struct.unpack_from("<Iii", data, 14)
    bits, = struct.unpack_from("<H", data, 28)
    masks = list(struct.unpack_from("<4I", data, 54))
    if size < 56:
        masks[3] = 0
    step = bits // 8
    stride = (w * step + 3) // 4 * 4
    rows = []
    for r in range(abs(h)):
        row = bytearray()
        for x in range(w):
            v = int.from_bytes(data[off + r * stride + x * step: off + r * stride + (x + 1) * step], "little")
            for c, m in enumerate(masks):
                if m == 0:
                    row.append(255 if c == 3 else 0)
                    continue
                shift = (m & -m).bit_length() - 1
                row.append(((v & m) >> shift) * 255 // (m >> shift))
        rows.append(bytes(row))
    rgba = b"".join(reversed(rows)) if h > 0 else b"".join(rows)
    theirs = magick_rgba(path)
    if len(theirs) != len(rgba):
        raise Unexplained("ImageMagick gives %d bytes" % len(theirs))
    for i, (mine, other) in enumerate(zip(rgba, theirs)):
        m = masks[i % 4]
        width = bin(m).count("1")
        if m == 0 or width > 8:
            ok = abs(mine - other) <= 1
        else:
            ok = mine >> (8 - width) == other >> (8 - width)
        if not ok:
            raise Unexplained("byte %d: %d, ImageMagick %d" % (i, mine, other))
    return w, abs(h), rgba


def regen_ext_bmp(binary, corpus):
    return regen_bmp(binary, corpus, "ext-bmp", ext_bmp_rules(os.path.join(corpus, "bmp")))


def regen_ext_tga(binary, corpus):
    # Columns stored right to left are mirrored into place, as Pillow does.
    rules = {f: (d, w, h, n, ref, False, None if mirrored else reason)
             for f, (d, w, h, n, ref, mirrored, reason) in TGA_RULES.items()}
    return regen_tga(binary, corpus, "ext-tga", rules)


# ---- DDS: loaders/tests/DdsCorpus_test.cpp -----------------------------------

# file: (width, height, components, format (0: uncompressed), levels, faces
# readCubeFaces gives as bits (+X = 1), or -1 for false). Files not listed
# are refused by both entry points: formats outside DXT1/3/5, DX10 headers,
# wrong magic, pixel forms not decoded, data shorter than the header
# declares, inconsistent flags and fuzzed headers.
DDS_LOADS = {
    "magnum/bgr8unorm-mips.dds": (3, 2, 3, 0, 0, -1),
    "magnum/bgr8unorm.dds": (3, 2, 3, 0, 0, -1),
    "magnum/bgra8unorm-3d.dds": (3, 2, 4, 0, 0, -1),
    "magnum/bgrx8unorm.dds": (3, 2, 3, 0, 0, -1),
    "magnum/rgb8unorm-yup.dds": (3, 2, 3, 0, 0, -1),
    "magnum/rgb8unorm.dds": (3, 2, 3, 0, 0, -1),
    "magnum/rgba8unorm-3d-yup-zbackward.dds": (3, 2, 4, 0, 0, -1),
    "magnum/rgba8unorm-3d.dds": (3, 2, 4, 0, 0, -1),
    "magnum/rgbx8unorm.dds": (3, 2, 3, 0, 0, -1),
    "magnum/rgba8unorm-cube.dds": (5, 5, 4, 0, 0, 0x3F),
    "magnum/rgba8unorm-cube-incomplete.dds": (5, 5, 4, 0, 0, 0x1F),
    "pillow/bgr15.dds": (128, 128, 3, 0, 0, -1),
    "pillow/hopper.dds": (128, 128, 3, 0, 0, -1),
    "pillow/mode-rgb.dds": (128, 128, 3, 0, 0, -1),
    "pillow/mode-rgba.dds": (128, 128, 4, 0, 0, -1),
    "pillow/zero_mask_totals.dds": (1, 1, 3, 0, 0, -1),
    "tacentview/A8_A_Legacy.dds": (1280, 720, 1, 0, 0, -1),
    "tacentview/Legacy_R5G6B5.dds": (256, 128, 3, 0, 0, -1),
    "tacentview/Legacy_R8G8B8.dds": (256, 128, 3, 0, 0, -1),
    "magnum/dxt1-3d.dds": (5, 5, 3, DXT1, 1, -1),
    "magnum/dxt1.dds": (3, 2, 3, DXT1, 1, -1),
    "magnum/dxt3-incomplete-blocks.dds": (63, 27, 4, DXT3, 1, -1),
    "magnum/dxt3.dds": (64, 32, 4, DXT3, 1, -1),
    "magnum/dxt5.dds": (3, 2, 4, DXT5, 1, -1),
    "magnum/dxt1-cube-mips.dds": (5, 5, 3, DXT1, 3, 0x3F),
    "magnum/rgba8unorm-cube-mips.dds": (27, 27, 3, DXT1, 3, 0x3F),
    "pillow/dxt1-rgb-4bbp-noalpha_MipMaps-1.dds": (256, 256, 3, DXT1, 1, -1),
    "pillow/dxt3-argb-8bbp-explicitalpha_MipMaps-1.dds": (256, 256, 4, DXT3, 0, -1),
    "pillow/dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds": (256, 256, 4, DXT5, 1, -1),
    "pillow/dxt5-colorblock-alpha-issue-4142.dds": (4, 4, 4, DXT5, 0, -1),
    "tacentview/BC1DXT1_RGB_Modern_317x177.dds": (317, 177, 3, DXT1, 1, -1),
    "tacentview/CubemapLayoutGuide.dds": (512, 512, 3, DXT1, 0, 0x3F),
    "tacentview/Cubemap_DDS_BC1_M.dds": (512, 512, 3, DXT1, 10, 0x3F),
    "tacentview/Legacy_DXT1.dds": (256, 128, 3, DXT1, 9, -1),
    "tacentview/Legacy_DXT1BA.dds": (256, 128, 3, DXT1, 9, -1),
    "tacentview/Legacy_DXT3.dds": (256, 128, 4, DXT3, 9, -1),
    "tacentview/Legacy_TestDXT5.dds": (256, 128, 4, DXT5, 9, -1),
}

# Uncompressed files whose pixels are Pillow's (RGBA, alpha compared too; a
# three-component texture counts as opaque). DDS rows stay in file order, as
# the references give them.
DDS_PILLOW = {
    "magnum/bgr8unorm-mips.dds", "magnum/bgr8unorm.dds", "magnum/bgra8unorm-3d.dds",
    "magnum/rgb8unorm-yup.dds", "magnum/rgb8unorm.dds", "magnum/rgba8unorm-3d-yup-zbackward.dds",
    "magnum/rgba8unorm-3d.dds", "magnum/rgba8unorm-cube.dds",
    "magnum/rgba8unorm-cube-incomplete.dds", "pillow/hopper.dds", "pillow/mode-rgb.dds", "pillow/mode-rgba.dds",
    "tacentview/Legacy_R8G8B8.dds",
}
# 32-bit pixels without alpha: Pillow reads them as 24-bit ones, ImageMagick
# reads the red-first file as blue-first. The blue-first file against
# ImageMagick, the red-first one against its blue-first twin.
DDS_MAGICK = {"magnum/bgrx8unorm.dds": "magnum/bgrx8unorm.dds", "magnum/rgbx8unorm.dds": "magnum/bgrx8unorm.dds"}
DDS_REASONS = {
    "magnum/bgrx8unorm.dds": "Pillow reads 32-bit pixels without alpha as 24-bit ones: ImageMagick is the reference",
    "magnum/rgbx8unorm.dds": "ImageMagick reads this red-first file as blue-first: its blue-first twin"
                             " bgrx8unorm.dds (through ImageMagick) is the reference",
    "tacentview/Legacy_R5G6B5.dds": "channels widened as v * 255 / max, within 1 of ImageMagick's repeat of the"
                                    " top bits (Pillow does not read 16-bit RGB)",
    "pillow/bgr15.dds": "neither reference reads X1R5G5B5: channels widened as v * 255 / 31, within 1 of the"
                        " file's values widened by repeating the top bits",
    "tacentview/A8_A_Legacy.dds": "alpha only, rows of exactly 1280 bytes: the texture is the file's top level",
    "pillow/zero_mask_totals.dds": "a 24-bit pixel without masks is blue, green, red: taken from the file",
}
FACES = ["+X", "-X", "+Y", "-Y", "+Z", "-Z"]


def level_size(fmt, w, h):
    return ((max(1, w) + 3) // 4) * ((max(1, h) + 3) // 4) * (8 if fmt == DXT1 else 16)


def chain_size(fmt, w, h, levels):
    total = 0
    for _ in range(max(1, levels)):
        total += level_size(fmt, w, h)
        w, h = max(1, w // 2), max(1, h // 2)
    return total


COMPRESSED_REASON = "the level chain is the file's bytes after the header (its picture is checked against Pillow" \
                    " in DdsCorpus_test)"
PADDED_REASON = "; the block holds, zeroed after the chain, the size the header's size field asks for"


def block_size(data, fmt, chain):
    """getSize() of a compressed texture: the top-level size the header asks
    for (the pitch field, times 2 for DXT1 and 4 for DXT3/5 when there are
    several levels), at most four times the chain and never less than it."""
    h, w = struct.unpack_from("<II", data, 12)
    pitch, mips = struct.unpack_from("<I", data, 20)[0], struct.unpack_from("<I", data, 28)[0]
    if pitch == 0:
        asked = level_size(fmt, w, h)
    elif mips <= 1:
        asked = pitch
    else:
        asked = pitch * (2 if fmt == DXT1 else 4)
    asked = min(asked, chain * 4, 1 << 30)
    return max(asked, chain)


def widen16(path, w, h, masks, max_diff_against):
    """The pixels of a 16-bit DDS file, each channel (v & mask) >> shift
    widened as v * 255 / max; max_diff_against(pixels) must be within 1."""
    with open(path, "rb") as f:
        data = f.read()
    out = bytearray()
    for i in range(w * h):
        v = data[128 + 2 * i] | data[129 + 2 * i] << 8
        for m in masks:
            shift = (m & -m).bit_length() - 1
            top = m >> shift
            out.append(((v & m) >> shift) * 255 // top)
    worst = max_diff_against(out)
    if worst > 1:
        raise Unexplained("the widened pixels differ from the reference by %d" % worst)
    return bytes(out)


def max_diff(a, b):
    if len(a) != len(b):
        return 1000
    return max((abs(x - y) for x, y in zip(a, b)), default=0)


def dds_pixels(f, root, w, h, n):
    """The reference bytes of an uncompressed texture (rows in file order)."""
    path = os.path.join(root, f)
    if f in DDS_PILLOW:
        im = pillow_open(path)
        if im.size != (w, h):
            raise Unexplained("Pillow gives %dx%d" % im.size)
        rgba = im.convert("RGBA").tobytes()
    elif f in DDS_MAGICK:
        rgba = magick_rgba(os.path.join(root, DDS_MAGICK[f]))
    elif f == "tacentview/Legacy_R5G6B5.dds":
        rgba = magick_rgba(path)
        rgb = bytes(b for i, b in enumerate(rgba) if i % 4 != 3)
        return widen16(path, w, h, [0xF800, 0x07E0, 0x001F], lambda out: max_diff(out, rgb))
    elif f == "pillow/bgr15.dds":
        def repeated_top_bits(out):
            with open(path, "rb") as fh:
                data = fh.read()
            want = bytearray()
            for i in range(w * h):
                v = data[128 + 2 * i] | data[129 + 2 * i] << 8
                for shift in (10, 5, 0):
                    five = (v >> shift) & 31
                    want.append((five << 3 | five >> 2) & 255)
            return max_diff(out, want)
        return widen16(path, w, h, [0x7C00, 0x03E0, 0x001F], repeated_top_bits)
    elif f == "tacentview/A8_A_Legacy.dds":
        with open(path, "rb") as fh:
            return fh.read()[128:128 + w * h]
    elif f == "pillow/zero_mask_totals.dds":
        with open(path, "rb") as fh:
            data = fh.read()
        return bytes([data[130], data[129], data[128]])
    else:
        raise Unexplained("no reference rule for its pixels")
    if len(rgba) != w * h * 4:
        raise Unexplained("the reference gives %d bytes" % len(rgba))
    out = bytearray()
    for i in range(w * h):
        px = rgba[4 * i:4 * i + 4]
        if n == 3 and px[3] != 255:
            raise Unexplained("the reference has alpha %d where the texture is opaque" % px[3])
        out += px[:n]
    return bytes(out)


# Texels of the top level of each compressed file, as Pillow decodes it, for
# the GL test that checks what the driver decodes from an upload.
TEXELS_PATH = os.path.join(SOURCE, "loaders", "tests", "dds_texels.tsv")


def texel_positions(w, h):
    if w * h <= 64:
        return [(x, y) for y in range(h) for x in range(w)]
    xs = sorted({(i * (w - 1)) // 7 for i in range(8)})
    ys = sorted({(i * (h - 1)) // 7 for i in range(8)})
    return [(x, y) for y in ys for x in xs]


def write_texels(root, notes):
    lines = []
    for f in sorted(DDS_LOADS):
        w, h, n, fmt, levels, faces = DDS_LOADS[f]
        if not fmt:
            continue
        im = pillow_open(os.path.join(root, f))
        if im.size != (w, h):
            raise Unexplained("%s: Pillow gives %dx%d" % (f, im.size[0], im.size[1]))
        rgba = im.convert("RGBA")
        for x, y in texel_positions(w, h):
            lines.append("%s\t%d\t%d\t%02x%02x%02x%02x" % ((f, x, y) + tuple(rgba.getpixel((x, y)))))
    with open(TEXELS_PATH, "w", encoding="ascii") as out:
        out.write("# Texels of the top level of every compressed file of corpus/dds, as the reference decodes it\n")
        out.write("# (x, y from the top-left; RGBA). Made by tests/corpus/regenerate.py; read by DdsCorpus_test.\n")
        for n_ in notes:
            out.write("# %s\n" % n_)
        out.write("file\tx\ty\trgba\n")
        out.write("\n".join(lines) + "\n")
    print("wrote %s (%d rows)" % (TEXELS_PATH, len(lines)))


def dds_expecter(root):
    """expect(key) of the dds table: what DdsLoader must give for each row."""
    face_reason = "each face is the file's bytes at its place: faces back to back, each a chain from size and levels"

    def face_rows(f):
        w, h, n, fmt, levels, faces = DDS_LOADS[f]
        with open(os.path.join(root, f), "rb") as fh:
            data = fh.read()
        rows, offset = {}, 128
        for i, face in enumerate(FACES):
            key = f + "#" + face
            if not (faces >> i) & 1:
                rows[key] = [tables.escape(key), "absent", "-", "-", "-", "-", "-", "-", None]
                continue
            size = chain_size(fmt, w, h, levels) if fmt else w * h * 4  # these faces store RGBA, one level
            rows[key] = loaded(key, w, h, n, fmt or PLAIN_FORMAT[n], max(1, levels) if fmt else 1,
                               sha(data[offset:offset + size]))
            offset += size
        if offset != len(data):
            raise Unexplained("the faces end at %d, the file at %d" % (offset, len(data)))
        return rows

    def expect(key):
        f, _, face = key.partition("#")
        if f not in DDS_LOADS:
            return refused(key), None
        w, h, n, fmt, levels, faces = DDS_LOADS[f]
        if face:
            if faces < 0:
                return refused(key), None
            return face_rows(f)[key], face_reason
        if fmt:
            with open(os.path.join(root, f), "rb") as fh:
                data = fh.read()
            # The level chain is the file's bytes after the header; Pillow's
            # opinion on their picture is checked on the GL side.
            chain = data[128:128 + chain_size(fmt, w, h, levels)]
            block = block_size(data, fmt, len(chain))
            return loaded(f, w, h, n, fmt, levels, sha(chain + bytes(block - len(chain)))), \
                COMPRESSED_REASON if block == len(chain) else COMPRESSED_REASON + PADDED_REASON
        return loaded(f, w, h, n, PLAIN_FORMAT[n], 1, sha(dds_pixels(f, root, w, h, n))), DDS_REASONS.get(f)

    return expect


def regen_dds(binary, corpus):
    root = os.path.join(corpus, "dds")
    unexplained = regenerate("dds", binary, corpus, dds_expecter(root))
    if not unexplained:
        write_texels(root, tool_notes())
    return unexplained


warnings.simplefilter("ignore")

REGENERATORS = {"bmp": regen_bmp, "dds": regen_dds, "jpeg": regen_jpeg, "png": regen_png, "tga": regen_tga,
                "ext-bmp": regen_ext_bmp, "ext-tga": regen_ext_tga}
