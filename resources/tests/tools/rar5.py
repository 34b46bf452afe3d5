#!/usr/bin/env python3
"""Writes small RAR5 archives of stored (uncompressed) files for the tests.

    rar5.py OUT NAME=TEXT [NAME=TEXT ...]

An entry whose NAME ends in "/" is a directory. Options before OUT:
    --size-delta N   list every file's unpacked size N bytes off its data
    --repeat N       store every file's TEXT N times over
"""
import struct
import sys
import zlib


def vint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def block(body, data=b""):
    # body: header type onwards. The size counts from the type field on.
    size = vint(len(body))
    crc = zlib.crc32(size + body) & 0xFFFFFFFF
    return struct.pack("<I", crc) + size + body + data


def main_header():
    return block(vint(1) + vint(0) + vint(0))  # type 1, no header flags, no archive flags


def file_header(name, data, directory, size_delta):
    raw = name.encode("utf-8")
    file_flags = (0x01 if directory else 0) | 0x04  # directory, data CRC present
    unpacked = max(0, len(data) + size_delta)
    body = (vint(2) + vint(0x02) + vint(len(data))  # type 2, data area follows, its size
            + vint(file_flags) + vint(unpacked) + vint(0o40755 if directory else 0o100644)
            + struct.pack("<I", zlib.crc32(data) & 0xFFFFFFFF)
            + vint(0)      # compression: version 0, stored
            + vint(1)      # host: Unix
            + vint(len(raw)) + raw)
    return block(body, data)


def end_header():
    return block(vint(5) + vint(0) + vint(0))


def main(argv):
    size_delta = 0
    repeat = 1
    while argv and argv[0].startswith("--"):
        if argv[0] == "--size-delta":
            size_delta = int(argv[1])
            argv = argv[2:]
        elif argv[0] == "--repeat":
            repeat = int(argv[1])
            argv = argv[2:]
        else:
            raise SystemExit("unknown option " + argv[0])
    out, entries = argv[0], argv[1:]
    archive = b"Rar!\x1a\x07\x01\x00" + main_header()
    for entry in entries:
        name, _, text = entry.partition("=")
        directory = name.endswith("/")
        if directory:
            name = name[:-1]
        archive += file_header(name, b"" if directory else text.encode("utf-8") * repeat, directory,
                               0 if directory else size_delta)
    archive += end_header()
    with open(out, "wb") as f:
        f.write(archive)


main(sys.argv[1:])
