#!/usr/bin/env python3
"""Second opinion on ZIP archives for the tests: for every archive named on the
command line, prints one line per entry with the entry's stored name and, when
Python's zipfile reads it (CRC checked), the entry's bytes, both in hex:

    ARCHIVE <path> <ok|unreadable>
    ENTRY <name-hex> <method> <data-hex|->
"""
import sys
import zipfile


def raw_name(info):
    name = info.orig_filename
    return name.encode("utf-8" if info.flag_bits & 0x800 else "cp437")


for path in sys.argv[1:]:
    try:
        zf = zipfile.ZipFile(path)
    except Exception:
        print("ARCHIVE", path, "unreadable")
        continue
    print("ARCHIVE", path, "ok")
    for info in zf.infolist():
        try:
            data = zf.read(info).hex() or "="
        except Exception:
            data = "-"
        print("ENTRY", raw_name(info).hex() or "=", info.compress_type, data)
