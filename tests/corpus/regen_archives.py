"""The archive tables (zip.tsv, rar.tsv): regenerated from reference tools.

ZIP: Python's zipfile (the interpreter running this script, and any more
named in ZIPFILE_PYTHONS, whitespace-separated, to compare zipfile versions);
bsdtar where no zipfile can open an archive. RAR: bsdtar. Each archive gives a
row "*" (valid or invalid, the number of entries listed) and one row per
listed entry (served with the size and SHA-256 of its bytes, or refused); a
name listed again is keyed NAME#2, NAME#3, ...

A library row that differs from the references (or where the references
disagree among themselves) needs a reason: from REASONS below, or from the
table already in the repo. Entry rows of an archive whose "*" row carries a
reason are covered by it. Anything else stops the regeneration.
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

import tables

# kind: the kind of failure the library's step left (failureKindName), the
# library's own word: no reference has an opinion on it (None in their rows).
COLUMNS = ["archive", "entry", "outcome", "size", "sha256", "kind"]
KEYS = ["archive", "entry"]

# Prints, as JSON, zipfile's view of every archive named on the command line:
# its version, then per archive null (cannot open) or [raw name hex, bytes hex
# or null (read fails)] per entry.
ZIPFILE_PROBE = r"""
import gzip, hashlib, json, os, platform, sys, zipfile
# A Debian build names its patch level in the changelog beside the library.
debian = None
here = os.path.dirname(os.path.abspath(zipfile.__file__))
changelog = os.path.join(here, "..", "..", "share", "doc", "libpython%d.%d-minimal" % sys.version_info[:2],
                         "changelog.Debian.gz")
try:
    with gzip.open(changelog, "rt") as f:
        debian = f.readline().split("(")[1].split(")")[0]
except (OSError, IndexError):
    pass
out = {"python": platform.python_version(), "debian": debian,
       "zipfile": hashlib.sha256(open(zipfile.__file__, "rb").read()).hexdigest()[:12],
       "archives": {}}
for path in sys.argv[1:]:
    try:
        zf = zipfile.ZipFile(path)
    except Exception:
        out["archives"][path] = None
        continue
    entries = []
    for info in zf.infolist():
        raw = info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
        try:
            data = zf.read(info).hex()
        except Exception:
            data = None
        entries.append([raw.hex(), data])
    out["archives"][path] = entries
print(json.dumps(out))
"""

REASONS = {}
# Rows whose reasons stay when the references at hand agree with the library:
# versions of a reference disagree on them, or (an archive's "*" row) the
# reason is about the archive's entries.
KEEP_REASON = set()


def reason(text, archive, *entries, keep=False):
    for e in entries or ("*",):
        REASONS[(archive, e)] = text
        if keep:
            KEEP_REASON.add((archive, e))


# ZIP: what the ZIP source does on purpose where a reference does otherwise.
NO_END_RECORD = "no end record: the ZIP source makes an empty valid source of it; zipfile refuses the file"
for a in ["libarchive/test_read_format_zip_bz2_hang.zip", "libarchive/test_read_format_zip_extra_padding.zip",
          "libarchive/test_read_format_zip_malformed1.zip", "libzip/bogus.zip", "libzip/incons-eocd-magic-bad.zip",
          "libzip/testfile-truncated.zip"]:
    reason(NO_END_RECORD, a)
reason("the directory offset lies past the end of the file: damaged; zipfile lists the entry and fails to read it",
       "libzip/incons-cdoffset.zip")
reason("valid with its one entry: the zip64 end record is taken where its locator puts it, before a gap; "
       "zipfile lists it up to 3.11.2-6+deb12u6 and refuses the gap before the locator from the CVE-2025-8291 fix on",
       "libzip/incons-eocd64-gap.zip", "*", "\\x2d", keep=True)
SIZE_OFF = "the end record's directory size is off; the ZIP source walks the central records without it; "
reason(SIZE_OFF + "zipfile refuses, bsdtar agrees", "libzip/incons-cdsize-large.zip")
reason(SIZE_OFF + "zipfile and bsdtar refuse", "libzip/incons-cdsize-small.zip")
reason("a central extra field's length is wrong; the ZIP source reads extra fields only for zip64 values and the "
       "data matches its CRC; "
       "zipfile and bsdtar refuse", "libzip/incons-ef-central-size-wrong.zip")
reason("a gap before the end record; the ZIP source takes the directory offset as given; zipfile and bsdtar refuse",
       "libzip/incons-gap-before-eocd.zip")
OTHER_METHOD = "only stored and deflated entries are served; zipfile reads this method"
reason(OTHER_METHOD, "libarchive/test_read_format_zip_bzip2.zipx", "vimrc")
reason(OTHER_METHOD, "libarchive/test_read_format_zip_lzma.zipx", "vimrc")
reason(OTHER_METHOD, "libzip/lzma-no-eos.zip", "testfile-with-eos.data")
reason(OTHER_METHOD, "libzip/testbzip2.zip", "abac-repeat.txt")
reason(OTHER_METHOD, "libzip/testfile-lzma.zip", "abac-repeat.txt")
reason("the declared size is 4 GiB - 1 for 5 bytes: refused; zipfile reads the 5 bytes",
       "libarchive/test_read_format_zip_uncompressed_size_off_by_4gib.zip", "hello.txt")
STORED_SIZES = ("a stored entry whose compressed size is not its size is refused; "
                "zipfile 3.11.2 (Debian) refuses it too, 3.11.7 reads it")
reason(STORED_SIZES, "libzip/incons-central-compsize-larger-toolarge.zip", "a", keep=True)
reason(STORED_SIZES, "libzip/incons-central-compsize-larger.zip", "a", keep=True)
reason("the declared size is larger than the data: refused; zipfile serves the one byte there",
       "libzip/incons-central-size-larger.zip", "a")
reason("the deflate stream ends before the entry's compressed size: refused, an entry is its whole stream; "
       "zipfile serves the stream's bytes", "libzip/incons-trailing-garbage.zip", "test")
reason("the local header is checked no further than its signature and the data matches the directory's CRC; "
       "zipfile refuses the missing local name", "libzip/incons-local-filename-missing.zip", "a")
OUTER = ("the comment holds a second end record; the ZIP source takes the end record whose offset leads to a central "
         "record, the outer archive's; zipfile reads the inner one")
reason(OUTER, "libzip/zip-in-archive-comment.zip", keep=True)
reason(OUTER, "libzip/zip64-in-archive-comment.zip", keep=True)
FIRST_OF_NAME = "a lookup by name serves the first entry of that name; zipfile reads this one"
reason(FIRST_OF_NAME, "libzip/filename_duplicate.zip", "test1#2")
reason(FIRST_OF_NAME, "libzip/filename_duplicate_empty.zip", "-#2")
LOWERED = "names are listed with ASCII capitals lower-cased"


# RAR: what the RAR source does where bsdtar does otherwise, and where both,
# through libarchive 3.6.2, fall short of what the archive holds.
FOLDER = "a folder has no bytes of its own: refused; bsdtar -xO of its name writes the files under it"
SYMLINK = ("a symbolic link has no bytes of its own: refused; bsdtar -xO writes nothing for it, "
           "or for a RAR5 link at times bytes without end")
for a in ["rar4/test_read_format_rar.rar", "rar4/test_read_format_rar_compress_best.rar",
          "rar4/test_read_format_rar_compress_normal.rar"]:
    reason(FOLDER, a, "testdir", "testemptydir")
    reason(SYMLINK, a, "testlink", keep=True)
reason(FOLDER, "rar4/test_read_format_rar_windows.rar", "testdir", "testemptydir")
reason(FOLDER, "rar4/test_read_format_rar_unicode.rar",
       "\\xe8\\xa1\\xa8\\xe3\\x81\\xa0\\xe3\\x82\\x88/\\xe3\\x83\\x95\\xe3\\x82\\xa1\\xe3\\x82\\xa4\\xe3\\x83\\xab",
       "\\xe8\\xa1\\xa8\\xe3\\x81\\xa0\\xe3\\x82\\x88/\\xe6\\x96\\xb0\\xe3\\x81\\x97\\xe3\\x81\\x84\\xe3\\x83\\x95\\xe3\\x82\\xa9"
       "\\xe3\\x83\\xab\\xe3\\x83\\x80")
reason(SYMLINK, "rar5/test_read_format_rar5_symlink.rar", "dirlink", "symlink.txt", keep=True)
reason(SYMLINK, "rar5/test_read_format_rar5_unicode.rar",
       "\\xf0\\x9d\\x92\\xae\\xf0\\x9d\\x93\\x8e\\xf0\\x9d\\x93\\x82\\xf0\\x9d\\x92\\xb7\\xf0\\x9d\\x91\\x9c\\xf0\\x9d\\x93\\x81"
       "\\xf0\\x9d\\x92\\xbe\\xf0\\x9d\\x92\\xb8 \\xf0\\x9d\\x90\\xbf\\xf0\\x9d\\x92\\xbe\\xf0\\x9d\\x93\\x83\\xf0\\x9d\\x93\\x80.txt", keep=True)
reason("a hard link has no data of its own: refused", "rar5/test_read_format_rar5_hardlink.rar", "hardlink.txt",
       keep=True)
reason("libarchive 3.6.2 fails on its data (upstream tests expect 64 bytes); bsdtar, on the same libarchive, agrees",
       "rar4/test_read_format_rar3_lowdist_reset.rar", "lowdist-reset.bin", keep=True)
reason("libarchive 3.6.2 reports a CRC error near the end (upstream tests expect 20131111 bytes); bsdtar agrees",
       "rar4/test_read_format_rar_multi_lzss_blocks.rar", "multi_lzss_blocks_test.txt", keep=True)
VOLUME = "a volume of a set whose other volumes are not opened: data that goes on in another volume is refused"
for a in ["multivolume/test_rar_multivolume_single_file.part1.rar", "multivolume/test_rar_multivolume_single_file.part2.rar",
          "multivolume/test_rar_multivolume_single_file.part3.rar"]:
    reason(VOLUME, a, "LibarchiveAddingTest.html", keep=True)
reason(VOLUME + "; bsdtar writes nothing and succeeds",
       "multivolume/test_read_format_rar5_multiarchive_solid.part01.rar", "elf-Linux-ARMv7-ls")
reason("a ZIP archive stored in a RAR archive: read as RAR, the only format the RAR source reads; "
       "bsdtar takes the file for the ZIP inside it", "rar5/test_read_format_rar5_zip_in_rar.rar")
UNREADABLE_NAMES = "damaged: every header is listed with its raw name and none is served; bsdtar skips names it cannot read"
NO_END = "damaged: every header is listed with its raw name and none is served; bsdtar's listing of it never ends"
for a in ["rar4-damaged/test_read_format_rar_ppmd_use_after_free.rar",
          "rar4-damaged/test_read_format_rar_ppmd_use_after_free2.rar",
          "rar5-damaged/test_read_format_rar5_data_ready_pointer_leak.rar",
          "rar5-damaged/test_read_format_rar5_window_buf_and_size_desync.rar"]:
    reason(UNREADABLE_NAMES, a)
reason(NO_END, "rar5-damaged/test_read_format_rar5_dirdata.rar")
reason(NO_END, "rar5-damaged/test_read_format_rar5_bad_window_sz_in_mltarc_file.rar")


def zipfile_references(corpus_dir, files):
    """[(version note, {archive: None or [(raw name, bytes or None)]})] for each zipfile reference."""
    pythons = [sys.executable] + os.environ.get("ZIPFILE_PYTHONS", "").split()
    paths = [os.path.join(corpus_dir, "zip", f) for f in files]
    out = []
    for python in pythons:
        done = subprocess.run([python, "-c", ZIPFILE_PROBE] + paths, capture_output=True, check=True, text=True)
        probe = json.loads(done.stdout)
        archives = {}
        for f, p in zip(files, paths):
            entries = probe["archives"][p]
            archives[f] = None if entries is None else [
                (bytes.fromhex(n), None if d is None else bytes.fromhex(d)) for n, d in entries]
        note = "zipfile of Python %s%s (zipfile.py sha256 %s...)" % (
            probe["python"], ", Debian " + probe["debian"] if probe["debian"] else "", probe["zipfile"])
        out.append((note, archives))
    return out


def bsdtar_version():
    return tables.tool_version(["bsdtar", "--version"])


def glob_escape(name):
    return "".join("\\" + c if c in "*?[]\\" else c for c in name)


def bounded(command, limit=64 << 20, timeout=60):
    """(exit status, standard output) of a command, killed (status None) past
    limit bytes of output or timeout seconds: damaged archives can make a
    lister loop."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    with tempfile.TemporaryFile() as out:
        proc = subprocess.Popen(command, stdout=out, stderr=subprocess.DEVNULL, env=env)
        deadline = time.monotonic() + timeout
        while proc.poll() is None:
            if time.monotonic() > deadline or os.fstat(out.fileno()).st_size > limit:
                proc.kill()
                proc.wait()
                return None, b""
            time.sleep(0.01)
        out.seek(0)
        return proc.returncode, out.read()


def bsdtar_entries(path):
    """[(name, bytes or None)] as bsdtar lists and extracts them; None when it
    lists nothing or its listing does not end."""
    status, listing = bounded(["bsdtar", "-tf", path], limit=1 << 20)
    if status is None:
        return None
    names = [n for n in listing.split(b"\n") if n]
    if not names:
        return None
    entries = []
    for n in names:
        pattern = glob_escape(n.decode("utf-8", "surrogateescape")).encode("utf-8", "surrogateescape")
        status, data = bounded([b"bsdtar", b"-xOf", path.encode(), b"--", pattern])
        entries.append((n, data if status == 0 else None))
    return entries


def rows_of(archive, entries, fold=lambda n: n):
    """Table rows for a reference's view of one archive; entries None: cannot open."""
    a = tables.escape(archive)
    if entries is None:
        return [[a, "*", "invalid", "0", "-", None]]
    rows = [[a, "*", "valid", str(len(entries)), "-", None]]
    times = {}
    for name, data in entries:
        key = fold(name)
        times[key] = times.get(key, 0) + 1
        entry = tables.escape(key) + ("#%d" % times[key] if times[key] > 1 else "")
        if data is None:
            rows.append([a, entry, "refused", "-", "-", None])
        else:
            rows.append([a, entry, "served", str(len(data)), hashlib.sha256(data).hexdigest(), None])
    return rows


def lower_ascii(name):
    return bytes(b + 32 if 0x41 <= b <= 0x5A else b for b in name)


def compare(name, ours, references, extra):
    """Rows with reasons, and what is left unexplained.

    references: [(archives it has an opinion on, {key: row})]. extra: reasons
    for rows, like REASONS, worked out while reading the references.
    """
    old_columns, old_rows = tables.read_table(os.path.join(tables.HERE, name + ".tsv"))
    kept = {}
    if old_columns:
        r_at = old_columns.index("reason")
        for r in old_rows:
            kept[(r[0], r[1])] = r[r_at]
    rows, unexplained, covered = [], [], {}
    for row in ours:
        key = (row[0], row[1])
        # Fields a reference has no opinion on (None) are the library's.
        views = [view.get(key) for archives, view in references if row[0] in archives]
        views = [v and [mine if want is None else want for want, mine in zip(v, row)] for v in views]
        differs = any(v != row for v in views)
        given = REASONS.get(key) or extra.get(key)
        if key in REASONS and views and not differs and key not in KEEP_REASON:
            unexplained.append("%s %s: the references now agree with the library; drop its reason" % key)
        if not given and differs:
            given = kept.get(key) if kept.get(key, "-") != "-" else covered.get(row[0])
            if not given:
                unexplained.append("%s %s: library %s, references %s" % (key[0], key[1], row[2:], [v and v[2:] for v in views]))
        if row[1] == "*" and given:
            covered[row[0]] = given
        rows.append(row + [given or "-"])
    ours_keys = {(r[0], r[1]) for r in ours}
    for archives, view in references:
        for key, row in view.items():
            if key not in ours_keys and key[0] not in covered:
                unexplained.append("%s %s: only a reference has it: %s" % (key[0], key[1], row[2:]))
    return rows, sorted(set(unexplained))


def regen_zip(binary, corpus_dir):
    ours = tables.report(binary, corpus_dir, "zip")
    files = sorted({r[0] for r in ours})
    refs = zipfile_references(corpus_dir, files)
    references, extra = [], {}
    for _, archives in refs:
        view = {}
        for f, entries in archives.items():
            for r in rows_of(f, entries, lower_ascii):
                view[(r[0], r[1])] = r
            for n, _ in entries or []:
                if lower_ascii(n) != n:
                    extra[(tables.escape(f), tables.escape(lower_ascii(n)))] = LOWERED
        references.append((set(files), view))
    notes = [n for n, _ in refs]
    # Where no zipfile opens an archive, bsdtar gives a second opinion.
    bsdtar = bsdtar_version()
    notes.append("%s (for archives that no zipfile opens)" % bsdtar)
    if bsdtar != "absent":
        refused = [f for f in files if all(archives[f] is None for _, archives in refs)]
        view = {}
        for f in refused:
            for r in rows_of(f, bsdtar_entries(os.path.join(corpus_dir, "zip", f)), lower_ascii):
                view[(r[0], r[1])] = r
        references.append((set(refused), view))
    rows, unexplained = compare("zip", ours, references, extra)
    if not unexplained:
        tables.write_table("zip", notes, COLUMNS, rows)
    return unexplained


def regen_rar(binary, corpus_dir):
    ours = tables.report(binary, corpus_dir, "rar")
    files = sorted({r[0] for r in ours})
    bsdtar = bsdtar_version()
    if bsdtar == "absent":
        return ["rar: bsdtar is needed (apt-get install libarchive-tools)"]
    view = {}
    for f in files:
        for r in rows_of(f, bsdtar_entries(os.path.join(corpus_dir, "rar", f))):
            view[(r[0], r[1])] = r
    notes = [bsdtar + " (the RAR source reads through the same libarchive: a weak second opinion)"]
    rows, unexplained = compare("rar", ours, [(set(files), view)], {})
    if not unexplained:
        tables.write_table("rar", notes, COLUMNS, rows)
    return unexplained


REGENERATORS = {"zip": regen_zip, "rar": regen_rar}
