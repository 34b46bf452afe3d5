#!/usr/bin/env python3
"""Rebuilds the corpus tables (tests/corpus/*.tsv) from the reference tools.

Run by hand, never by the tests: the tests only read the tables.
usage: tests/corpus/regenerate.py BUILD_DIR [CORPUS_DIR] [NAME...]
BUILD_DIR holds a build of the project (its tests/dusk_corpus_report);
CORPUS_DIR defaults to ../shared/corpus beside the source tree.
Every table's "kind" column is the library's own word for what a refusal
left in lastFailure() (failureKindName; "none" where nothing failed): no
reference tool has an opinion on it, so it is taken as the report gives it.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import regen_archives  # noqa: E402
import regen_ext_dds  # noqa: E402
import regen_images  # noqa: E402
import tables  # noqa: E402

REGENERATORS = dict(regen_images.REGENERATORS, **regen_archives.REGENERATORS, **regen_ext_dds.REGENERATORS)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    build = os.path.abspath(sys.argv[1])
    rest = sys.argv[2:]
    corpus = os.path.join(tables.HERE, "..", "..", "..", "shared", "corpus")
    if rest and os.path.isdir(rest[0]):
        corpus = rest.pop(0)
    corpus = os.path.abspath(corpus)
    binary = os.path.join(build, "tests", "dusk_corpus_report")
    names = rest or sorted(REGENERATORS)
    unexplained = []
    for name in names:
        unexplained += REGENERATORS[name](binary, corpus)
    tables.finish(unexplained)


if __name__ == "__main__":
    main()
