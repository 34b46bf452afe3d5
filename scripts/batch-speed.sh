#!/usr/bin/env bash
# Times whole dusktool runs over Debian's wallpapers: `info -j N` against
# `info -j 1`, run in turn (A B A B ...) by farm-bench so that the ratio holds
# while the machine's speed drifts, and checks that both print the same.
#
#   scripts/batch-speed.sh [THREADS] [RUNS]
#
# THREADS defaults to the processors this process may run on, RUNS to 5.
# DUSK_BENCH_BUILD is the build folder (build/ unless it says otherwise).
set -euo pipefail
source "$(dirname "$0")/common.sh"

threads="${1:-$(nproc)}"
runs="${2:-5}"
build="${DUSK_BENCH_BUILD:-$DUSK_ROOT/build}"
tool="$build/tools/dusktool/dusktool"
[ -x "$tool" ] || dusk_build "$build"
if ! command -v farm-bench >/dev/null; then
  echo "farm-bench is not on PATH: it times the two commands" >&2
  exit 1
fi

mapfile -t pictures < <(find /usr/share/wallpapers \( -type f -o -type l \) \( -name '*.jpg' -o -name '*.png' \) | sort)
if [ "${#pictures[@]}" -eq 0 ]; then
  echo "No wallpapers: install Debian's plasma-workspace-wallpapers (scripts/bench.sh does)" >&2
  exit 1
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$tool" info -j 1 "${pictures[@]}" >"$scratch/one.out" 2>"$scratch/one.err" || true
"$tool" info -j "$threads" "${pictures[@]}" >"$scratch/many.out" 2>"$scratch/many.err" || true
if ! cmp -s "$scratch/one.out" "$scratch/many.out" || ! cmp -s "$scratch/one.err" "$scratch/many.err"; then
  echo "dusktool info -j $threads does not print what -j 1 prints" >&2
  exit 1
fi

# A list of pictures in a file, read by sh: the command line farm-bench
# splits must stay short.
printf '%s\n' "${pictures[@]}" >"$scratch/list"
echo "${#pictures[@]} pictures; load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
farm-bench -n "$runs" --timeout 600 --vs "sh -c 'xargs -d \"\\n\" \"$tool\" info -j 1 <\"$scratch/list\" >/dev/null 2>&1'" -- \
  sh -c "xargs -d '\\n' '$tool' info -j $threads <'$scratch/list' >/dev/null 2>&1"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
