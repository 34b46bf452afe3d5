// The benchmark program: every job with its limit and its peer, side by side.
// Run it through scripts/bench.sh, which turns the results into ratios.

#include <benchmark/benchmark.h>

namespace dusk::bench {
void registerImageJobs();
void registerResourceJobs();
void registerNormalMapJobs();
}  // namespace dusk::bench

int main(int argc, char** argv) {
    dusk::bench::registerImageJobs();
    dusk::bench::registerResourceJobs();
    dusk::bench::registerNormalMapJobs();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
