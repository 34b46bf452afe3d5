#!/usr/bin/env bash
# Runs the shell blocks of the README's "Using the library" section, exactly as
# written, one after another, from the project's root; then checks that what
# they built is there. Meant for a fresh machine: the first block installs
# packages, with apt-get's progress in the log the README names, whose end is
# shown here when a command fails.
set -euo pipefail
cd "$(dirname "$0")/.."
commands=$(awk '
    /^## / { inside = ($0 == "## Using the library") }
    inside && /^```sh$/ { block = 1; next }
    block && /^```$/ { block = 0; next }
    block { print }
' README.md)
[ -n "$commands" ] || { echo "no shell blocks under \"## Using the library\" in README.md" >&2; exit 1; }
echo "$commands"
apt_log=/tmp/duskline-apt.log
grep -q "$apt_log" <<<"$commands" || { echo "the README's install commands no longer write $apt_log" >&2; exit 1; }
if ! bash -euo pipefail -c "$commands"; then
  [ -f "$apt_log" ] && { echo "== the end of $apt_log:" >&2; tail -n 30 "$apt_log" >&2; }
  exit 1
fi
test -f "$HOME/opt/dusk/include/dusk/texture/Texture.h"
for e in zip_texture normal_map render_to_texture; do test -x "build-examples/$e"; done
test -x zip_texture
echo "the README's library path: ok"
