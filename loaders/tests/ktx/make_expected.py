#!/usr/bin/env python3
"""Writes ktx_expected.tsv: what each KTX file in this folder holds, read
straight from its bytes with nothing of the library (Python's struct and
hashlib), for KtxFiles_test. Run by hand after make-fixtures.sh.

Per file: loads or refused; the size, faces and levels; the OpenGL internal
format the upload sends; the SHA-256 of the first face's levels (first array
element, first slice), each level's rows packed tightly, in file order; for a
refusal, the words the reason must hold.
"""
import hashlib
import os
import platform
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# internal format: (block width, block height, bytes of a block or texel, sent as)
BLOCKS = {0x83F0: (4, 4, 8), 0x83F3: (4, 4, 16), 0x9274: (4, 4, 8), 0x9275: (4, 4, 8), 0x9278: (4, 4, 16),
          0x9270: (4, 4, 8), 0x8D64: (4, 4, 8), 0x93B4: (6, 6, 16), 0x93BD: (12, 12, 16), 0x93DD: (12, 12, 16)}
SENT = {0x8D64: 0x9274, 0x1908: 0x8058, 0x1907: 0x8051}
# (internal, type): bytes of a texel
TEXELS = {(0x8058, 0x1401): 4, (0x1908, 0x1401): 4, (0x8051, 0x1401): 3, (0x1907, 0x1401): 3,
          (0x8C3A, 0x8C3A): 4, (0x881A, 0x140B): 8, (0x881B, 0x140B): 6}
# Refused files: the words of their reason.
REFUSED = {0x8C92: "GL_ATC_RGB_AMD (0x8C92) is not supported", 0x93C9: "GL_COMPRESSED_RGBA_ASTC_6x6x6_OES (0x93C9)"}


def describe(name):
    d = open(os.path.join(HERE, name), 'rb').read()
    assert d[:12] == b'\xabKTX 11\xbb\r\n\x1a\n' and d[12:16] == b'\x01\x02\x03\x04', name
    (gl_type, _, gl_format, internal, _, w, h, depth, elements, faces, levels,
     kv) = struct.unpack('<12I', d[16:64])
    if internal in REFUSED:
        return [name, 'refused', 'unsupported', '', '', '', '', '', '', REFUSED[internal]]
    h = h or 1
    count = levels or 1
    pos = 64 + kv
    digest = hashlib.sha256()
    for level in range(count):
        lw, lh, ls = max(1, w >> level), max(1, h >> level), max(1, depth >> level)
        size = struct.unpack('<I', d[pos:pos + 4])[0]
        pos += 4
        if internal in BLOCKS:
            bw, bh, bb = BLOCKS[internal]
            row, rows = (lw + bw - 1) // bw * bb, (lh + bh - 1) // bh
            stride = row
        else:
            row, rows = lw * TEXELS[(internal, gl_type)], lh
            per = max(1, elements) * (1 if elements == 0 else faces)
            # rows padded to 4 bytes, unless the size says they are not
            stride = (row + 3) & ~3 if size == ((row + 3) & ~3) * rows * ls * per else row
        for r in range(rows):
            digest.update(d[pos + r * stride:pos + r * stride + row])
        face_bytes = size
        data = face_bytes if not (faces == 6 and elements == 0) else ((size + 3) & ~3) * 5 + size
        end = pos + data
        pos = (end + 3) & ~3
        # a writer that leaves out the padding after a level: the next size
        # then follows at once
        if pos != end and level + 1 < count:
            nw, nh = max(1, w >> (level + 1)), max(1, h >> (level + 1))
            if internal in BLOCKS:
                bw, bh, bb = BLOCKS[internal]
                sizes = {(nw + bw - 1) // bw * bb * ((nh + bh - 1) // bh)}
            else:
                t = nw * TEXELS[(internal, gl_type)]
                sizes = {t * nh, ((t + 3) & ~3) * nh}
            at = lambda p: struct.unpack('<I', d[p:p + 4])[0] if p + 4 <= len(d) else None
            if at(pos) not in sizes and at(end) in sizes:
                pos = end
    sent = SENT.get(internal, internal)
    if internal == 0x8C3A:
        sent = 0x8C3A
    return [name, 'loads', 'none', str(w), str(h), str(faces), str(count), '%04X' % sent, digest.hexdigest(), '']


def main():
    names = sorted(n for n in os.listdir(HERE) if n.endswith('.ktx'))
    out = ['# What each KTX file here holds, read from its bytes by make_expected.py (Python %s),'
           % platform.python_version(),
           '# for KtxFiles_test. The files and their origins: SOURCES.txt.',
           'file\toutcome\tkind\twidth\theight\tfaces\tlevels\tformat\tsha256\treason']
    out += ['\t'.join(describe(n)) for n in names]
    open(os.path.join(HERE, 'ktx_expected.tsv'), 'w').write('\n'.join(out) + '\n')
    print('wrote %d rows' % len(names))


if __name__ == '__main__':
    main()
