#!/usr/bin/env bash
# Keeps docs/reference.md true to the code.
#  - Every ```cpp block is an example, compiled as it stands: a whole
#    translation unit with its own #include lines and nothing added.
#  - Every ```c++ block is a listing of declarations in groups, each group
#    opened by the #include lines of the headers that hold it. Each
#    declaration must be written so in one of its group's headers, and the
#    group's includes alone must make its names known: a translation unit of
#    those includes and a using-declaration for every listed name (members
#    through a class derived from theirs) is compiled.
#   docs_examples.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$source_dir" "$work/dusk"  # for #include <dusk/...>

status=0
python3 - "$source_dir" "$work" <<'PY' || status=1
import os, re, sys
src, work = sys.argv[1], sys.argv[2]
doc = open(os.path.join(src, "docs/reference.md")).read()
blocks = [(kind, body, doc.count("\n", 0, m.start()) + 2)
          for m in re.finditer(r"^```(cpp|c\+\+)\n(.*?)^```", doc, re.S | re.M)
          for kind, body in [m.groups()]]

def flat(text):
    text = re.sub(r"//[^\n]*", "", text)
    return " ".join(text.split())

header_cache = {}
def header_text(name):
    if name not in header_cache:
        path = os.path.join(src, name)
        header_cache[name] = flat(open(path).read()) if os.path.isfile(path) else None
    return header_cache[name]

def declared_name(decl):
    m = re.search(r"(operator[^\s(]+|~?\w+)\s*\(", decl)
    if m:
        return m.group(1)
    return re.findall(r"\w+", decl)[-1]

problems = []
examples = listings = units = 0
for kind, body, line in blocks:
    if kind == "cpp":
        examples += 1
        open(os.path.join(work, "example%02d_line%d.cpp" % (examples, line)), "w").write(body)
        continue
    listings += 1
    # Groups: [includes, [(class names or None, declaration, line)]]
    groups = []
    classes = None
    previous_was_include = False
    pending = ""
    for offset, raw in enumerate(body.split("\n")):
        text = raw.strip()
        where = line + offset
        inc = re.match(r'#include\s+"([^"]+)"', text)
        if inc:
            if not previous_was_include:
                groups.append([[], []])
            groups[-1][0].append(inc.group(1))
            previous_was_include = True
            classes = None
            continue
        previous_was_include = False
        if not text:
            continue
        if text.startswith("//"):
            m = re.match(r"//\s*(?:class|struct)\s+([\w,\s]+?)\s*(?::.*)?$", text)
            classes = [c.strip() for c in m.group(1).split(",")] if m else None
            continue
        pending += " " + text
        if not flat(pending).endswith(";"):
            continue
        decl = flat(pending)[:-1].strip()
        pending = ""
        if not groups:
            problems.append("line %d: %s: no #include line above it names its header" % (where, decl))
            continue
        groups[-1][1].append((classes, decl, where))
    for includes, decls in groups:
        texts = []
        for h in includes:
            t = header_text(h)
            if t is None:
                problems.append("%s is not a header of the library" % h)
            else:
                texts.append(t)
        usings, probes = [], {}
        for classes, decl, where in decls:
            if not any((decl + end) in t for t in texts for end in (";", " {", " override", " =", " __attribute__")):
                problems.append("line %d: %s: not in %s" % (where, decl, " or ".join(includes)))
            name = declared_name(decl)
            if classes:
                for c in classes:
                    probes.setdefault(c, []).append(c if name == c else name)
            else:
                usings.append("using dusk::%s;" % name)
        units += 1
        unit = "".join('#include "%s"\n' % h for h in includes) + "\n"
        unit += "".join(u + "\n" for u in usings)
        for i, (c, names) in enumerate(sorted(probes.items())):
            unit += "struct Probe%d : dusk::%s {\n" % (i, c)
            unit += "".join("    using dusk::%s::%s;\n" % (c, n) for n in dict.fromkeys(names))
            unit += "};\n"
        open(os.path.join(work, "listing%02d_%s.cpp" % (units, re.sub(r"\W", "_", includes[0]))), "w").write(unit)
for p in problems:
    print(p)
print("%d examples, %d listings in %d include groups" % (examples, listings, units))
sys.exit(1 if problems or examples == 0 or listings == 0 else 0)
PY

compile() {
  f=$1
  if ! c++ -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I"$DOCS_SOURCE_DIR" -I"$DOCS_WORK" "$f" 2>"$f.log"; then
    { echo "== $(basename "$f") does not compile:"; cat "$f"; echo "--"; cat "$f.log"; } >"$f.fail"
  fi
}
export -f compile
export DOCS_SOURCE_DIR=$source_dir DOCS_WORK=$work
ls "$work"/*.cpp | xargs -P 8 -n 1 bash -c 'compile "$0"'
for f in "$work"/*.fail; do
  [ -e "$f" ] || continue
  cat "$f"
  status=1
done
[ $status = 0 ] && echo "docs examples and listings: ok"
exit $status
