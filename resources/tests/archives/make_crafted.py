#!/usr/bin/env python3
"""Makes the crafted archives of this folder from the written ones.

Run by hand, once, from this folder: the tests read the files it writes, never
this script. Each is a written archive with bytes put in front of it or with
one zip64 field changed.
"""
import struct

STUB = (b"#!/bin/sh\n# a self-extractor's stub: the archive follows\nexit 0\n").ljust(4096, b"\0")


def load(name):
    with open(name, "rb") as f:
        return bytearray(f.read())


def save(name, data):
    with open(name, "wb") as f:
        f.write(bytes(data))


def central_records(data):
    """Offsets of every directory record, in order."""
    out, at = [], data.find(b"PK\1\2")
    while at >= 0:
        out.append(at)
        at = data.find(b"PK\1\2", at + 46)
    return out


def zip64_extra(data, record):
    """Offset of the values of the zip64 extra field of the directory record at record."""
    name, extra = struct.unpack_from("<HH", data, record + 28)
    at, end = record + 46 + name, record + 46 + name + extra
    while at + 4 <= end:
        tag, length = struct.unpack_from("<HH", data, at)
        if tag == 1:
            return at + 4
        at += 4 + length
    raise ValueError("no zip64 extra field")


# Bytes in front of a zip64 archive and of a classic one; no offset adjusted.
save("infozip-fz-stub.zip", STUB + load("infozip-fz-files.zip"))
save("7zip-stub.zip", STUB + load("7zip.zip"))

fz = load("infozip-fz-files.zip")
locator = fz.rfind(b"PK\6\7")
zip64 = fz.rfind(b"PK\6\6")

# The locator's offset of the zip64 end record points nowhere; the record is
# still right before the locator.
d = bytearray(fz)
struct.pack_into("<Q", d, locator + 8, 0x123456)
save("zip64-locator-offset-damaged.zip", d)

# The locator's signature is damaged: the archive, whose classic record holds
# 0xFFFFFFFF, has no way to its directory.
d = bytearray(fz)
d[locator + 2] = ord("x")
save("zip64-locator-damaged.zip", d)

# The zip64 end record puts the directory past the end of the file.
d = bytearray(fz)
struct.pack_into("<Q", d, zip64 + 48, len(d) + 1000)
save("zip64-end-record-disagrees.zip", d)

# Zip64 extra fields that disagree with the file: the first entry's
# compressed size runs far past the end, the second's local header offset is
# off by one; the third is left sound.
d = load("python-zip64-records.zip")
first, second, third = central_records(d)
struct.pack_into("<Q", d, zip64_extra(d, first) + 8, 1 << 40)      # size, then compressed size
struct.pack_into("<Q", d, zip64_extra(d, second) + 16, 87 + 1)      # size, compressed size, offset
save("zip64-extra-disagrees.zip", d)

# The second entry's local header gives, in its zip64 extra field, a size one
# byte larger than its directory record's.
d = bytearray(fz)
local = d.find(b"PK\3\4", 4)
name, extra = struct.unpack_from("<HH", d, local + 26)
assert struct.unpack_from("<HH", d, local + 30 + name) == (1, 16)
size = struct.unpack_from("<Q", d, local + 30 + name + 4)[0]
struct.pack_into("<Q", d, local + 30 + name + 4, size + 1)
save("zip64-local-extra-disagrees.zip", d)
