#!/usr/bin/env python3
"""Checks that the library's units include one another only in the allowed order.

    check-layers.py [ROOT]

The order is written in ROOT/cmake/layers.txt: each unit, the units it may include,
and the few named exceptions (one file of a unit that may include one header of a
unit it otherwise may not). Every #include "UNIT/..." in a unit's sources and headers
(its tests, tools and benchmarks excepted) is checked; any other prints where it is
and what the order allows, and the check fails.
"""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
allowed, exceptions = {}, set()
with open(os.path.join(root, "cmake", "layers.txt")) as f:
    for number, raw in enumerate(f, 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        m = re.match(r"^(\w+):\s*(.*)$", line)
        e = re.match(r"^except\s+(\S+)\s*->\s*(\S+)$", line)
        if m:
            allowed[m.group(1)] = set(m.group(2).split())
        elif e:
            exceptions.add((e.group(1), e.group(2)))
        else:
            sys.exit("cmake/layers.txt:%d: neither 'UNIT: UNITS' nor 'except FILE -> HEADER'" % number)

include = re.compile(r'^\s*#\s*include\s+"(\w+)/([^"]+)"')
problems = []
for unit in sorted(allowed):
    for folder, dirs, files in os.walk(os.path.join(root, unit)):
        dirs[:] = [d for d in dirs if d != "tests"]
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            with open(path, errors="replace") as source:
                for number, text in enumerate(source, 1):
                    m = include.match(text)
                    if not m or m.group(1) == unit or m.group(1) not in allowed:
                        continue
                    header = m.group(1) + "/" + m.group(2)
                    if m.group(1) in allowed[unit] or (rel, header) in exceptions:
                        continue
                    problems.append("%s:%d: %s includes %s; %s may include %s" % (
                        rel, number, unit, header, unit, ", ".join(sorted(allowed[unit])) or "no other unit"))
for p in problems:
    print(p)
if problems:
    sys.exit(1)
print("layers: every include follows cmake/layers.txt (%d units)" % len(allowed))
