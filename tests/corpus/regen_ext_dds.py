"""Regenerates tests/corpus/ext-dds.tsv (corpus/dds as ExtendedDdsLoader reads
it) and loaders/tests/ext_dds_texels.tsv (texels of each block-compressed
file's top level, as the reference decodes it).

Run by hand through tests/corpus/regenerate.py; the tests never run any of it.
A file DdsLoader reads gets the dds table's reference row. For the files only
the extended loader reads, the expected size, format and levels are listed
below; the pixels of uncompressed files are Pillow's where Pillow reads them,
else the file's own bytes (the reason says so); a block-compressed file's row
holds its level chain as stored (first element, first slice), and its picture
goes to the texel table: Pillow's decode, of the same blocks under a DXT1
header for a DX10 BC1 file (Pillow 9.4 reads DXGI BC1 under no name), and of
the blocks with every end point moved up by 128 under an ATI1/ATI2 header for
the signed files, under ATI1/ATI2 for the unsigned BC4U and BC5U too (Pillow 9.4
reads neither those FourCCs nor BC4S, and its BC5S decode maps signed
values otherwise than s + 128, the mapping of this library's software decoder
and of the driver's signed bytes read back plus 128).
"""
import io
import os
import struct

import regen_images as ri
import tables

RGBA_DXT1 = 0x83F1
RED_RGTC1, SIGNED_RED_RGTC1, RG_RGTC2, SIGNED_RG_RGTC2 = 0x8DBB, 0x8DBC, 0x8DBD, 0x8DBE
BPTC, SRGB_BPTC = 0x8E8C, 0x8E8D
GL_R8, GL_RG8, GL_R8_SNORM, GL_SRGB8_ALPHA8 = 0x8229, 0x822B, 0x8F94, 0x8C43
GL_LUMINANCE8_ALPHA8 = 0x8045
EIGHT_BYTE_BLOCKS = {RGBA_DXT1, RED_RGTC1, SIGNED_RED_RGTC1}
BLOCK_FORMATS = EIGHT_BYTE_BLOCKS | {RG_RGTC2, SIGNED_RG_RGTC2, BPTC, SRGB_BPTC}

# file: (width, height, components, format, levels, pixels, cube)
# pixels: "blocks" (the level chain as stored), "pillow" (Pillow's RGBA),
# "bgra" (the file's bytes, blue first, as RGBA), "bytes" (the file's bytes).
EXT_LOADS = {
    "magnum/bc4snorm.dds": (3, 2, 1, SIGNED_RED_RGTC1, 1, "blocks", False),
    "magnum/bc4unorm.dds": (3, 2, 1, RED_RGTC1, 1, "blocks", False),
    "magnum/bc5snorm.dds": (3, 2, 2, SIGNED_RG_RGTC2, 1, "blocks", False),
    "magnum/bc5unorm.dds": (3, 2, 2, RG_RGTC2, 1, "blocks", False),
    "magnum/dxt10-bc7-3d.dds": (5, 5, 4, BPTC, 1, "blocks", False),
    "magnum/dxt10-bc7-cube-mips.dds": (5, 5, 4, BPTC, 3, "blocks", True),
    "magnum/dxt10-bc7.dds": (64, 32, 4, BPTC, 1, "blocks", False),
    "magnum/dxt10-bgra8unorm-3d.dds": (3, 2, 4, ri.GL_RGBA, 1, "bgra", False),
    "magnum/dxt10-r8snorm-cube-array.dds": (2, 2, 1, GL_R8_SNORM, 1, "bytes", True),
    "magnum/dxt10-r8unorm-3d-zero-fields-zero-depth-zero-mips.dds": (3, 2, 1, GL_R8, 1, "bytes", False),
    "magnum/dxt10-rg8unorm.dds": (3, 2, 2, GL_RG8, 1, "bytes", False),
    "magnum/dxt10-rgba8srgb.dds": (3, 2, 4, GL_SRGB8_ALPHA8, 1, "pillow", False),
    "magnum/dxt10-rgba8unorm-3d.dds": (3, 2, 4, ri.GL_RGBA, 1, "pillow", False),
    "magnum/dxt10-rgba8unorm-array.dds": (5, 5, 4, ri.GL_RGBA, 1, "pillow", False),
    "magnum/dxt10-rgba8unorm.dds": (3, 2, 4, ri.GL_RGBA, 1, "pillow", False),
    "pillow/DXGI_FORMAT_BC7_UNORM_SRGB.dds": (16, 16, 4, SRGB_BPTC, 5, "blocks", False),
    "pillow/DXGI_FORMAT_R8G8B8A8_UNORM_SRGB.dds": (16, 16, 4, GL_SRGB8_ALPHA8, 1, "pillow", False),
    "pillow/ati1.dds": (64, 64, 1, RED_RGTC1, 7, "blocks", False),
    "pillow/ati2.dds": (256, 256, 2, RG_RGTC2, 9, "blocks", False),
    "pillow/bc1.dds": (256, 256, 4, RGBA_DXT1, 1, "blocks", False),
    "pillow/bc4u.dds": (64, 64, 1, RED_RGTC1, 7, "blocks", False),
    "pillow/bc5s.dds": (256, 256, 2, SIGNED_RG_RGTC2, 9, "blocks", False),
    "pillow/bc7-argb-8bpp_MipMaps-1.dds": (256, 256, 4, BPTC, 1, "blocks", False),
    "pillow/uncompressed_la.dds": (128, 128, 2, GL_LUMINANCE8_ALPHA8, 1, "la", False),
}
ADDED_FOURCCS = {b"ATI1", b"ATI2", b"BC4U", b"BC4S", b"BC5U", b"BC5S"}
SIGNED = {SIGNED_RED_RGTC1, SIGNED_RG_RGTC2}

BLOCKS_REASON = "the level chain is the file's bytes after the headers, first element and first slice (its" \
                " picture is checked against the reference in ExtendedDdsCorpus_test)"
BYTES_REASON = "neither reference reads this DXGI format: the texture is the file's bytes"
BGRA_REASON = "neither reference reads B8G8R8A8: the file's bytes, blue first, reordered to RGBA"
FACE_REASON = "each face is the file's bytes at its place: the six faces back to back, each a chain from size" \
              " and levels"

TEXELS_PATH = os.path.join(ri.SOURCE, "loaders", "tests", "ext_dds_texels.tsv")


def read(root, f):
    with open(os.path.join(root, f), "rb") as fh:
        return fh.read()


# Headers without a FourCC that only the extended loader reads: (bit count,
# red, green, blue, alpha mask, pixel flags that must be set).
ADDED_MASKS = [
    (16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0x1), (16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0x1),
    (32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0), (32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0),
    (8, 0xE0, 0x1C, 0x03, 0, 0), (16, 0xFF, 0xFF, 0xFF, 0xFF00, 0x20001),
]


def read_by_dds_loader(data):
    """Whether DdsLoader reads the file: all but the DX10 header, the added FourCCs and the added masks."""
    if len(data) < 128 or data[:4] != b"DDS ":
        return True
    flags = struct.unpack_from("<I", data, 80)[0]
    if not flags & 4:
        if flags & (0x8 | 0x10 | 0x20 | 0x800 | 0x1000 | 0x200):
            return True
        fields = struct.unpack_from("<5I", data, 88)
        return not any(fields == m[:5] and flags & m[5] == m[5] for m in ADDED_MASKS)
    code = data[84:88]
    return code != b"DX10" and code not in ADDED_FOURCCS


def data_offset(data):
    return 148 if data[84:88] == b"DX10" else 128


def level_bytes(fmt, n, w, h):
    if fmt in BLOCK_FORMATS:
        return ((w + 3) // 4) * ((h + 3) // 4) * (8 if fmt in EIGHT_BYTE_BLOCKS else 16)
    return w * h * n


def slices(data):
    """The depth of a volume (1 for anything else)."""
    if data[84:88] == b"DX10":
        return max(1, struct.unpack_from("<I", data, 24)[0]) if struct.unpack_from("<I", data, 132)[0] == 4 else 1
    flags, depth = struct.unpack_from("<I", data, 8)[0], struct.unpack_from("<I", data, 24)[0]
    return depth if flags & 0x800000 and depth > 1 else 1


def chain(data, offset, w, h, n, fmt, levels):
    """(the first slice of each level, the bytes the whole face takes)."""
    depth, out, at = slices(data), b"", offset
    for i in range(max(1, levels)):
        size = level_bytes(fmt, n, w, h)
        out += data[at:at + size]
        at += size * max(1, depth >> i)
        w, h = max(1, w // 2), max(1, h // 2)
    return out, at - offset


def pixels(root, f, data, w, h, n, kind):
    at = data_offset(data)
    if kind == "bytes":
        return data[at:at + w * h * n], BYTES_REASON
    if kind == "la":
        im = ri.pillow_open(os.path.join(root, f))
        if im.size != (w, h):
            raise ri.Unexplained("Pillow gives %dx%d" % im.size)
        return im.convert("LA").tobytes(), None
    if kind == "bgra":
        raw = data[at:at + w * h * 4]
        return b"".join(bytes([raw[i + 2], raw[i + 1], raw[i], raw[i + 3]]) for i in range(0, len(raw), 4)), \
            BGRA_REASON
    im = ri.pillow_open(os.path.join(root, f))
    if im.size != (w, h):
        raise ri.Unexplained("Pillow gives %dx%d" % im.size)
    return im.convert("RGBA").tobytes(), None


def ext_expecter(root):
    older = ri.dds_expecter(root)

    def expect(key):
        f, _, face = key.partition("#")
        data = read(root, f)
        if read_by_dds_loader(data):
            return older(key)
        if f not in EXT_LOADS:
            return ri.refused(key), None
        w, h, n, fmt, levels, kind, cube = EXT_LOADS[f]
        if face:
            if not cube:
                return ri.refused(key), None
            i = ri.FACES.index(face)
            top, size = chain(data, data_offset(data), w, h, n, fmt, levels)
            at = data_offset(data) + i * size
            texture, _ = chain(data, at, w, h, n, fmt, levels) if kind == "blocks" else \
                (data[at:at + w * h * n], None)
            return ri.loaded(key, w, h, n, fmt, levels, ri.sha(texture)), FACE_REASON
        if kind == "blocks":
            top, _ = chain(data, data_offset(data), w, h, n, fmt, levels)
            return ri.loaded(f, w, h, n, fmt, levels, ri.sha(top)), BLOCKS_REASON
        texture, reason = pixels(root, f, data, w, h, n, kind)
        return ri.loaded(f, w, h, n, fmt, 1, ri.sha(texture)), reason

    return expect


def reference_picture(data, fmt):
    """Pillow's RGBA picture of a block-compressed file (see the module's words)."""
    if fmt == RGBA_DXT1 and data[84:88] == b"DX10":
        data = data[:84] + b"DXT1" + data[88:128] + data[148:]
    elif fmt in (RED_RGTC1, SIGNED_RED_RGTC1, RG_RGTC2, SIGNED_RG_RGTC2):
        one = fmt in (RED_RGTC1, SIGNED_RED_RGTC1)
        moved = bytearray(data[:84] + (b"ATI1" if one else b"ATI2") + data[88:128] + data[data_offset(data):])
        for at in range(128, len(moved) - 7, 8) if fmt in SIGNED else ():
            moved[at] = (moved[at] + 128) & 255
            moved[at + 1] = (moved[at + 1] + 128) & 255
        data = bytes(moved)
    return ri.pillow_open(data).convert("RGBA")


def texel_positions(w, h):
    if w * h <= 1024:
        return [(x, y) for y in range(h) for x in range(w)]
    xs = sorted({(i * (w - 1)) // 31 for i in range(32)})
    ys = sorted({(i * (h - 1)) // 31 for i in range(32)})
    return [(x, y) for y in ys for x in xs]


def write_texels(root, notes):
    lines = []
    for f in sorted(EXT_LOADS):
        w, h, n, fmt, levels, kind, cube = EXT_LOADS[f]
        if kind != "blocks":
            continue
        im = reference_picture(read(root, f), fmt)
        if im.size != (w, h):
            raise ri.Unexplained("%s: the reference gives %dx%d" % (f, im.size[0], im.size[1]))
        for x, y in texel_positions(w, h):
            lines.append("%s\t%d\t%d\t%02x%02x%02x%02x" % ((f, x, y) + tuple(im.getpixel((x, y)))))
    with open(TEXELS_PATH, "w", encoding="ascii") as out:
        out.write("# Texels of the top level of every block-compressed file that only the extended DDS loader reads\n")
        out.write("# (x, y from the first row of the file; RGBA; every texel up to 1024, else a 32 x 32 grid), as\n")
        out.write("# the reference decodes it. Made by tests/corpus/regenerate.py; read by ExtendedDdsCorpus_test.\n")
        for n_ in notes:
            out.write("# %s\n" % n_)
        out.write("file\tx\ty\trgba\n")
        out.write("\n".join(lines) + "\n")
    print("wrote %s (%d rows)" % (TEXELS_PATH, len(lines)))


def regen_ext_dds(binary, corpus):
    root = os.path.join(corpus, "dds")
    unexplained = ri.regenerate("ext-dds", binary, corpus, ext_expecter(root))
    if not unexplained:
        write_texels(root, ri.tool_notes())
    return unexplained


REGENERATORS = {"ext-dds": regen_ext_dds}
