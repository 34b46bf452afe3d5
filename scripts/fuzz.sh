#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a fixed time, seeded from the real-file corpus, the
# regression cases and the kept seeds of earlier long runs (fuzz/seeds/TARGET).
# Fails on any crash, leak, timeout or out-of-memory.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#
# Targets run side by side on half the cores (DUSK_FUZZ_JOBS sets how many).
# Findings are written to build-fuzz/findings/TARGET/.
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds=${1:-60}
shift || true
dusk_install_packages

build="$DUSK_ROOT/build-fuzz"
dusk_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUSK_FUZZ=ON -DDUSK_SANITIZE=ON \
  -DBUILD_TESTING=OFF -DDUSK_BUILD_EXAMPLES=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link

corpus_root="$DUSK_ROOT/../shared/corpus"
[ -n "${DUSK_CORPUS_DIR:-}" ] && corpus_root=$DUSK_CORPUS_DIR

# seeds TARGET: the folders and file patterns that seed a target.
seed_target() {
  local target=$1 dir=$2
  mkdir -p "$dir"
  local pattern
  case $target in
    bmp) pattern='*.bmp' ;;
    tga) pattern='*.tga' ;;
    bmp_ext) pattern='*.bmp' ;;
    tga_ext) pattern='*.tga' ;;
    dds|ddscube|dds_ext) pattern='*.dds' ;;
    ktx) pattern='*.ktx' ;;
    ktx2) pattern='*.ktx2' ;;
    jpeg) pattern='*.jp*g' ;;
    png) pattern='*.png' ;;
    zip) pattern='*.zip' ;;
    rar) pattern='*.rar' ;;
    *) pattern='*' ;;
  esac
  if [ -d "$corpus_root" ] && [ "$target" != databuffer ] && [ "$target" != loadimage ]; then
    find "$corpus_root" -type f -iname "$pattern" -size -2M -exec cp -t "$dir" {} + 2>/dev/null || true
  fi
  if [ -d "$DUSK_ROOT/fuzz/regressions/$target" ]; then
    cp "$DUSK_ROOT/fuzz/regressions/$target"/* "$dir"/ 2>/dev/null || true
  fi
  # The inputs that long runs found to reach further (merged down with -merge=1).
  if [ -d "$DUSK_ROOT/fuzz/seeds/$target" ]; then
    cp "$DUSK_ROOT/fuzz/seeds/$target"/* "$dir"/ 2>/dev/null || true
  fi
  # loadImage and DataBuffer seeds: a few of each format, with a leading selector byte.
  if [ "$target" = loadimage ] && [ -d "$corpus_root" ]; then
    local i=0 f
    for f in $(find "$corpus_root" -type f \( -iname '*.bmp' -o -iname '*.tga' -o -iname '*.dds' -o -iname '*.jpg' -o -iname '*.png' \) -size -200k | sort | head -n 60); do
      local sel
      case "${f,,}" in *.bmp) sel=0 ;; *.tga) sel=1 ;; *.dds) sel=2 ;; *.jpg) sel=3 ;; *.png) sel=5 ;; esac
      { printf "\\x$(printf %02x $sel)"; cat "$f"; } > "$dir/seed$i"
      i=$((i + 1))
    done
  fi
  [ -n "$(ls -A "$dir")" ] || printf '\0' > "$dir/empty"
}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/fuzz/fuzz_*; do
    [ -x "$exe" ] && targets+=("$(basename "$exe" | sed 's/^fuzz_//')")
  done
fi

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
parallel=${DUSK_FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ $parallel -lt 1 ] && parallel=1

run_one() {
  local target=$1
  local work="$build/fuzz-work/$target"
  local findings="$build/findings/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$findings"
  seed_target "$target" "$work/seeds"
  local dict=()
  [ -f "$DUSK_ROOT/fuzz/dict/$target.dict" ] && dict=(-dict="$DUSK_ROOT/fuzz/dict/$target.dict")
  # One allocation beyond the resource budget (core/Limits.h, 1 GiB) is a
  # finding too. An input at the edge of the budget (a 16384 x 16384 picture
  # from a few hundred bytes) takes a few seconds in this instrumented build,
  # more on a busy machine: an input still running after 30 seconds counts as
  # a hang.
  #
  # The archive targets hold at most one entry of the budget at a time (and
  # its closing zero byte): one allocation past 1025 MiB, or a process past
  # 1536 MiB (that entry and the fuzzer's own few hundred), is a finding. The
  # RAR target runs the reader program's jobs, libarchive with them, in its
  # own process, where the reader's cap is not: what libarchive asks for past
  # the budget fails, as in the reader, and a filter may fill up to it.
  local asan=$ASAN_OPTIONS rss=2560 malloc=1100
  case $target in
    rar) asan=$asan:max_allocation_size_mb=1025; malloc=1025 ;;
    zip) rss=1536; malloc=1025 ;;
  esac
  if ASAN_OPTIONS=$asan "$build/fuzz/fuzz_$target" "${dict[@]}" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=$rss \
      -malloc_limit_mb=$malloc \
      -max_len=1048576 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/" \
      "$work/corpus" "$work/seeds" > "$work/log" 2>&1; then
    local execs cov
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$' || echo ?)
    cov=$(grep -o 'cov: [0-9]*' "$work/log" | tail -n 1 | grep -o '[0-9]*' || echo ?)
    echo "fuzz $target: ok, $execs runs, coverage $cov"
  else
    echo "fuzz $target: FAILED (findings in $findings)"
    tail -n 40 "$work/log"
    return 1
  fi
}

status=0
pids=()
names=()
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 1; done
  run_one "$target" > "$build/fuzz-$target.out" 2>&1 &
  pids+=($!)
  names+=("$target")
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
  cat "$build/fuzz-${names[$i]}.out"
done
exit $status
