#!/usr/bin/env bash
# Builds the default build (RelWithDebInfo, -O2) and runs the benchmarks there: every job side by side with
# its limit and its peer, on photographs from Debian's wallpaper package (crops
# of 512 to 4096 pixels a side, written in each format, and a ZIP entry made of
# their pixels, and 64 of them loaded at once on several threads), then the
# demo's measuring run, all under the X display (Xvfb when DISPLAY is unset);
# then the PNG and row-unfiltering jobs again in a -O3 Release build, where the
# compiler's choices differ most; and prints the tables of ratios.
#
#   scripts/bench.sh [--no-demo] [Google Benchmark options...]
#
# DUSK_BENCH_BUILD is the build folder (build/ unless it says otherwise),
# DUSK_BENCH_RELEASE_BUILD the Release one (build-release/);
# DUSK_BENCH_SIDE and DUSK_BENCH_ZIP_MIB make the inputs smaller. Results go to
# BUILD/bench/results.json, BUILD/bench/demo.json and RELEASE/bench/results.json.
set -euo pipefail
source "$(dirname "$0")/common.sh"

# What the benchmarks need beyond the build's packages: the photographs they
# decode, TurboJPEG's own interface (a limit of the JPEG jobs) and SOIL (a peer
# of the file-to-texture rows).
DUSK_BENCH_PACKAGES=(plasma-workspace-wallpapers libturbojpeg0-dev libsoil-dev)

# The same quiet install, of that list: the function reads the list it sees.
dusk_install_bench_packages() {
  local DUSK_PACKAGES=("${DUSK_BENCH_PACKAGES[@]}")
  dusk_install_packages
}

demo=1
if [ "${1:-}" = "--no-demo" ]; then
  demo=0
  shift
fi

dusk_install_packages
dusk_install_bench_packages
build="${DUSK_BENCH_BUILD:-$DUSK_ROOT/build}"
dusk_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ ! -x "$build/bench/dusk_bench" ]; then
  echo "The benchmarks were not built (they need Google Benchmark, stb_image and libzip)." >&2
  exit 1
fi

results="$build/bench/results.json"
# The batch rows that make GL textures need a display, as the demo does.
dusk_ensure_display
echo "Load average before the run: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
"$build/bench/dusk_bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.3 --benchmark_out="$results" --benchmark_out_format=json "$@"

demo_args=()
if [ $demo -eq 1 ]; then
  if python3 "$DUSK_ROOT/bench/demo_speed.py" "$build" "$build/bench/demo.json"; then
    demo_args=(--demo "$build/bench/demo.json")
  else
    echo "The demo's measuring run failed." >&2
  fi
fi

release="${DUSK_BENCH_RELEASE_BUILD:-$DUSK_ROOT/build-release}"
cmake -S "$DUSK_ROOT" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$release" --target dusk_bench
echo "Load average before the Release run: $(cut -d' ' -f1-3 /proc/loadavg)"
"$release/bench/dusk_bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.3 --benchmark_filter='^(png_|unfilter_)' \
  --benchmark_out="$release/bench/results.json" --benchmark_out_format=json "$@"
demo_args+=(--release "$release/bench/results.json")

echo
python3 "$DUSK_ROOT/bench/ratios.py" "$results" "${demo_args[@]}"
