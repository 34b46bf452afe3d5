#!/usr/bin/env bash
# Keeps docs/reference.md true to the code: every ```cpp block compiles against
# the headers (a block without #include lines is a function body, given every
# public header), and every declaration of a ```c++ listing is in a header.
#   docs_examples.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$source_dir" "$work/dusk"  # for #include <dusk/...>

python3 - "$source_dir" "$work" <<'PY'
import glob, os, re, sys
src, work = sys.argv[1], sys.argv[2]
doc = open(os.path.join(src, "docs/reference.md")).read()
blocks = re.findall(r"^```(cpp|c\+\+)\n(.*?)^```", doc, re.S | re.M)
units = ["glext", "glsl", "texture", "loaders", "resources", "math", "targets"]
headers = sorted(h for u in units for h in glob.glob(os.path.join(src, u, "*.h")))
internal = {"WindowSystem.h", "GlEntryPointList.h", "WglEntryPointList.h"}
prelude = "".join('#include "%s"\n' % os.path.relpath(h, src) for h in headers
                  if os.path.basename(h) not in internal)
prelude += "#include <cstdio>\n#include <memory>\n#include <string>\n"

def flat(text):
    text = re.sub(r"//[^\n]*", "", text)
    return " ".join(text.split())

header_text = flat("\n".join(open(h).read() for h in headers))
missing = []
n = 0
for kind, body in blocks:
    if kind == "c++":
        for decl in flat(body).split(";"):
            decl = decl.strip()
            if decl and not any((decl + end) in header_text for end in (";", " {", " override", " =")):
                missing.append(decl)
        continue
    n += 1
    if re.search(r"^#include", body, re.M):
        text = body
    else:
        text = prelude + "\nvoid example() {\n" + body + "}\n"
    open(os.path.join(work, "example%02d.cpp" % n), "w").write(text)
for decl in missing:
    print("not in any header: " + decl)
print("%d examples, %d listings" % (n, sum(k == "c++" for k, _ in blocks)))
sys.exit(1 if missing or n == 0 else 0)
PY

status=0
for f in "$work"/example*.cpp; do
  if ! c++ -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I"$source_dir" -I"$work" "$f" 2>"$f.log"; then
    echo "== $(basename "$f") does not compile:"
    cat "$f.log"
    status=1
  fi
done
[ $status = 0 ] && echo "docs examples: ok"
exit $status
