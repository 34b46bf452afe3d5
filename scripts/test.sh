#!/usr/bin/env bash
# Builds the project and runs every test: the normal build and a build under
# AddressSanitizer (with leak detection) and UndefinedBehaviorSanitizer.
# Starts Xvfb when there is no display; uses Mesa's software renderer.
set -euo pipefail
source "$(dirname "$0")/common.sh"

dusk_install_packages
jobs=$(nproc)

echo "== build (release)"
dusk_build "$DUSK_ROOT/build"
echo "== build (sanitizers)"
dusk_build "$DUSK_ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DDUSK_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

dusk_ensure_display

# intercept_tls_get_addr=0: with it, this clang's leak checker records a
# bogus range for a dynamic TLS block that the driver's code generator uses on
# the main thread and crashes at exit as it scans it, in some builds and not
# others (it follows only how the binary happens to be laid out). Without it
# the checker does not scan the dynamic TLS blocks of loaded libraries, which
# can only make it report more, never hide a leak; the library's own
# thread-local data is in the program's static TLS, which is still scanned.
#
# allocator_may_return_null=1, as in the fuzz runs: libarchive, under the RAR
# reader, asks malloc for the absurd sizes some damaged headers declare (the
# corpus holds requests of 0x7fffffff00000021 and 0xfffffffffffffffe bytes) and
# copes with the null that comes back; without it AddressSanitizer ends the
# process there, where a real malloc returns null. The programs the tests run
# (dusktool among them) then behave as they do in a release build.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_odr_violation=0:intercept_tls_get_addr=0:allocator_may_return_null=1
export LSAN_OPTIONS=suppressions=$DUSK_ROOT/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

status=0
passed=0
failed=0
# run_ctest NAME DIR [CTEST OPTIONS...]: runs one build's tests and adds up
# what ctest counted.
run_ctest() {
  echo "== tests ($1)"
  local log="$2/ctest-summary.log"
  (cd "$2" && ctest --output-on-failure -j "$jobs" "${@:3}") | tee "$log" || status=1
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then status=1; return; fi
  bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}
run_ctest release "$DUSK_ROOT/build"
run_ctest sanitizers "$DUSK_ROOT/build-asan"

# The tests where threads meet, under ThreadSanitizer: only they and the
# library are built (the dusk_thread_tests target), and only they run.
echo "== build (thread sanitizer, the tests where threads meet)"
cmake -S "$DUSK_ROOT" -B "$DUSK_ROOT/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUSK_SANITIZE_THREAD=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDUSK_BUILD_BENCHMARKS=OFF -DDUSK_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$DUSK_ROOT/build-tsan" --target dusk_thread_tests
# A report makes the test fail (ThreadSanitizer's exit code 66).
export TSAN_OPTIONS=suppressions=$DUSK_ROOT/tests/tsan.supp:second_deadlock_stack=1
run_ctest "thread sanitizer" "$DUSK_ROOT/build-tsan" -L threads

# The library built for EGL, with no X display at all: every GL test that
# does not need GLUT or the demo, and the headless example.
echo "== build (EGL, headless)"
dusk_build "$DUSK_ROOT/build-egl" -DDUSK_WINDOW_SYSTEM=EGL -DDUSK_BUILD_BENCHMARKS=OFF
saved_display=${DISPLAY-}
unset DISPLAY
run_ctest "EGL, no display" "$DUSK_ROOT/build-egl"
[ -n "$saved_display" ] && export DISPLAY=$saved_display

# The Windows x86-64 build (mingw-w64, dependencies from Debian's source
# packages, cached), its tests run under Wine on the same X display.
# DUSK_WINDOWS=0 leaves it out.
if [ "${DUSK_WINDOWS:-1}" != 0 ]; then
  bash "$DUSK_ROOT/scripts/windows.sh" || status=1
  dusk_wine_begin
  run_ctest "Windows, under Wine" "$DUSK_ROOT/build-windows"
  dusk_wine_end
fi

# A smoke run of the benchmarks on small inputs: they build, every contender
# runs, and this library's results are the expected bytes. The speed itself is
# measured by scripts/bench.sh.
if [ -x "$DUSK_ROOT/build/bench/dusk_bench" ]; then
  echo "== benchmarks (smoke run)"
  smoke="$DUSK_ROOT/build/bench/smoke.json"
  if DUSK_BENCH_SIDE=256 DUSK_BENCH_ZIP_MIB=1 "$DUSK_ROOT/build/bench/dusk_bench" --benchmark_min_time=0.01 \
      --benchmark_out="$smoke" --benchmark_out_format=json >"$smoke.log" 2>&1; then
    python3 "$DUSK_ROOT/bench/ratios.py" --smoke "$smoke" || status=1
  else
    cat "$smoke.log"
    status=1
  fi
fi

# A bounded fuzzing run of every parser of outside bytes (DUSK_FUZZ_SECONDS each;
# 0 skips it). scripts/fuzz.sh with a larger number runs longer by hand.
fuzz_seconds=${DUSK_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
  echo "== fuzzing (${fuzz_seconds}s per target)"
  bash "$DUSK_ROOT/scripts/fuzz.sh" "$fuzz_seconds" || status=1
fi

[ $status -ne 0 ] && [ $failed -eq 0 ] && echo "(the benchmark smoke run or the fuzzing run failed: see above)"
echo "tests: $passed passed, $failed failed"
exit $status
