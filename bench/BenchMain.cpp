// The benchmark program: every job with its limit and its peer, side by side.
// Run it through scripts/bench.sh, which turns the results into ratios.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/BenchInputs.h"

namespace dusk::bench {
void registerImageJobs();
void registerResourceJobs();
void registerRarJobs();
void registerNormalMapJobs();
void registerBatchJobs();
void registerKtxJobs();
void registerUnfilterJobs();
void registerPeerTextureJobs();
}  // namespace dusk::bench

int main(int argc, char** argv) {
    // malloc keeps its own settings: every contender's block comes from
    // allocateBlock (BenchSupport.h), so whatever glibc does with a freed
    // block it does for all of them alike. What a fresh block costs is told
    // by the fresh_block rows alone.
    dusk::bench::registerImageJobs();
    dusk::bench::registerResourceJobs();
    dusk::bench::registerRarJobs();
    dusk::bench::registerNormalMapJobs();
    dusk::bench::registerBatchJobs();
    dusk::bench::registerKtxJobs();
    dusk::bench::registerUnfilterJobs();
    dusk::bench::registerPeerTextureJobs();
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("picture_side", std::to_string(dusk::bench::pictureSide()));
    benchmark::AddCustomContext("zip_entry_mib", std::to_string(dusk::bench::zipEntryMib()));
    benchmark::AddCustomContext("held_mib", std::to_string(dusk::bench::heldMib()));
    benchmark::AddCustomContext("inputs", dusk::bench::inputsDescription());
    benchmark::AddCustomContext("photographic", dusk::bench::photographic() ? "yes" : "no");
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
