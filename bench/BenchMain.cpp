// The benchmark program: every job with its limit and its peer, side by side.
// Run it through scripts/bench.sh, which turns the results into ratios.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "bench/BenchInputs.h"

namespace dusk::bench {
void registerImageJobs();
void registerResourceJobs();
void registerNormalMapJobs();
}  // namespace dusk::bench

int main(int argc, char** argv) {
    // Every block from 128 KiB up is fresh memory from the system, as in a
    // program that loads each file once. Left to itself, glibc raises this
    // threshold after large blocks are freed, and a block's cost would then
    // depend on what the process happened to free before.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    dusk::bench::registerImageJobs();
    dusk::bench::registerResourceJobs();
    dusk::bench::registerNormalMapJobs();
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("picture_side", std::to_string(dusk::bench::pictureSide()));
    benchmark::AddCustomContext("zip_entry_mib", std::to_string(dusk::bench::zipEntryMib()));
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
