"""Shared by the regeneration scripts of the corpus tables.

A table (tests/corpus/NAME.tsv) holds the library's expected outcome for every
file of one corpus folder. Each row is the library's own outcome, put beside a
reference tool's outcome for the same file: where the two agree the row's
reason is "-"; where they differ the row needs a one-line reason, which is
kept from the table already in the repo. A difference with no reason stops the
regeneration, so that someone decides who is right before a table changes.
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def escape(data):
    """A field for bytes (or text): \\xHH for what a line cannot hold, "-" for nothing."""
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    if not data:
        return "-"
    out = []
    for b in data:
        if b < 0x20 or b > 0x7E or b == 0x5C:
            out.append("\\x%02x" % b)
        else:
            out.append(chr(b))
    text = "".join(out)
    return "\\x2d" if text == "-" else text


def tool_version(command):
    """The first line a tool prints of its version, or "absent"."""
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return "absent"
    text = (done.stdout or done.stderr).strip().splitlines()
    return text[0].strip() if text else "absent"


def read_table(path):
    """(columns, rows) of a table in the repo; ([], []) when there is none."""
    if not os.path.exists(path):
        return [], []
    columns, rows = [], []
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if not columns:
                columns = fields
            else:
                rows.append(fields)
    return columns, rows


def merge(name, columns, key_columns, ours, theirs):
    """The rows of table NAME.

    ours: the library's rows (lists of fields, in the order of columns, without
    the reason). theirs: for each key (the tuple of key fields), the reference
    tool's row in the same form, or None where the tool gives no opinion (the
    library's row is kept, with the reason already in the table, or "-").
    Returns (rows with their reasons, list of differences left unexplained).
    """
    old_columns, old_rows = read_table(os.path.join(HERE, name + ".tsv"))
    reasons = {}
    if old_columns:
        reason_at = old_columns.index("reason")
        keys_at = [old_columns.index(c) for c in key_columns]
        for r in old_rows:
            reasons[tuple(r[i] for i in keys_at)] = r[reason_at]
    keys_at = [columns.index(c) for c in key_columns]
    rows, unexplained = [], []
    for row in ours:
        key = tuple(row[i] for i in keys_at)
        reference = theirs.get(key)
        reason = reasons.get(key, "-")
        if reference is not None and reference != row:
            if reason == "-":
                unexplained.append("%s: library %s, reference %s" % (" ".join(key), row, reference))
        elif reference is not None:
            reason = "-"
        rows.append(row + [reason])
    for key in theirs:
        if key not in {tuple(r[i] for i in keys_at) for r in ours}:
            unexplained.append("%s: only the reference has it: %s" % (" ".join(key), theirs[key]))
    return rows, unexplained


def write_table(name, notes, columns, rows):
    path = os.path.join(HERE, name + ".tsv")
    with open(path, "w", encoding="ascii") as f:
        if name.startswith("ext-"):
            f.write("# Expected outcome of every file under corpus/%s, read by the extended loader; made by"
                    " tests/corpus/regenerate.py.\n" % name[4:])
        else:
            f.write("# Expected outcome of every file under corpus/%s; made by tests/corpus/regenerate.py.\n" % name)
        for n in notes:
            f.write("# %s\n" % n)
        f.write("\t".join(columns + ["reason"]) + "\n")
        for r in rows:
            f.write("\t".join(r) + "\n")
    print("wrote %s (%d rows)" % (path, len(rows)))


def report(binary, *args):
    """The library's rows, as printed by the corpus report program of a build."""
    done = subprocess.run([binary] + list(args), capture_output=True, check=True)
    rows = []
    for line in done.stdout.decode("ascii").splitlines():
        if line:
            rows.append(line.split("\t"))
    return rows


def finish(unexplained):
    if unexplained:
        for u in unexplained:
            print("unexplained: " + u, file=sys.stderr)
        print("give each a one-line reason in the table's reason column (or fix the library) and run again",
              file=sys.stderr)
        sys.exit(1)
