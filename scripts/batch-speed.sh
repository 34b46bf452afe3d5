#!/usr/bin/env bash
# Times whole dusktool runs over Debian's wallpapers: `info -j N` against
# `info -j 1`, run in turn (A B A B ...) so that the ratio holds while the
# machine's speed drifts, and checks that both print the same. Prints the
# median wall time of each and the median of the pairs' ratios, with their
# least and most.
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

echo "${#pictures[@]} pictures; load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
# seconds COMMAND...: the wall time of one run, in seconds.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo "$(((end - start) / 1000))e-6"
}
for _ in $(seq 1 "$runs"); do
  one=$(seconds "$tool" info -j 1 "${pictures[@]}")
  many=$(seconds "$tool" info -j "$threads" "${pictures[@]}")
  echo "$one $many" >>"$scratch/times"
done
python3 - "$scratch/times" "$threads" <<'PY'
import statistics, sys
pairs = [tuple(float(x) for x in line.split()) for line in open(sys.argv[1])]
one = [a for a, _ in pairs]
many = [b for _, b in pairs]
ratios = [a / b for a, b in pairs]
print(f"-j 1: {statistics.median(one):.2f} s ({min(one):.2f}-{max(one):.2f}); "
      f"-j {sys.argv[2]}: {statistics.median(many):.2f} s ({min(many):.2f}-{max(many):.2f}); "
      f"-j {sys.argv[2]} is {statistics.median(ratios):.2f}x -j 1 ({min(ratios):.2f}x-{max(ratios):.2f}x), "
      f"{len(pairs)} pairs")
PY
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
