#!/usr/bin/env bash
# Builds the release build and runs the benchmarks: every job side by side with
# its limit and its peer, on inputs made at run time (4096 x 4096 pictures, a
# 64 MiB ZIP entry), then the demo's measuring run under the X display (Xvfb
# when DISPLAY is unset), and prints the table of ratios.
#
#   scripts/bench.sh [--no-demo] [Google Benchmark options...]
#
# DUSK_BENCH_SIDE and DUSK_BENCH_ZIP_MIB make the inputs smaller; results go to
# build/bench/results.json and build/bench/demo.json.
set -euo pipefail
source "$(dirname "$0")/common.sh"

demo=1
if [ "${1:-}" = "--no-demo" ]; then
  demo=0
  shift
fi

dusk_install_packages
build="$DUSK_ROOT/build"
dusk_build "$build"
if [ ! -x "$build/bench/dusk_bench" ]; then
  echo "The benchmarks were not built (they need Google Benchmark, stb_image and libzip)." >&2
  exit 1
fi

results="$build/bench/results.json"
"$build/bench/dusk_bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_out="$results" --benchmark_out_format=json "$@"

demo_args=()
if [ $demo -eq 1 ]; then
  dusk_ensure_display
  if python3 "$DUSK_ROOT/bench/demo_speed.py" "$build" "$build/bench/demo.json"; then
    demo_args=(--demo "$build/bench/demo.json")
  else
    echo "The demo's measuring run failed." >&2
  fi
fi

echo
python3 "$DUSK_ROOT/bench/ratios.py" "$results" "${demo_args[@]}"
