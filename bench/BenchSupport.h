#pragma once
// What the benchmark files share: how a job's contenders are registered, so
// that every job runs side by side with its limit and its peer, and a few
// helpers for the inputs.
//
// Each benchmark is named JOB/WHO, WHO being "dusk" (this library), "limit"
// (the codec or the system call doing the bare work) or "peer" (a popular
// library doing the same job). bench/ratios.py turns a run into ratios.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "bench/BenchInputs.h"
#include "resources/DataBuffer.h"

namespace dusk::bench {

using Body = std::function<void(benchmark::State&)>;

// Registers JOB/WHO in milliseconds of wall-clock time; bytes() is what one
// iteration produces, shown as a rate (asked after the run, so that inputs
// are only made for the benchmarks that run).
void addJob(const char* job, const char* who, std::function<size_t()> bytes, Body body);

// A buffer over a heap copy of bytes, as loadResource would hand it over.
std::unique_ptr<DataBuffer> bufferOf(const Bytes& bytes);

// A fresh heap block: the destination every contender writes into.
inline uint8_t* freshBlock(size_t size) { return static_cast<uint8_t*>(std::malloc(size)); }

// Rows of a top-down picture in bottom-up order (the order of texture rows).
Bytes flipRows(const uint8_t* rows, int width, int height, int bytesPerPixel);

// Checks a contender's output once, before it is timed; on a mismatch the
// benchmark is marked as failed with what went wrong.
bool sameBytes(benchmark::State& state, const uint8_t* got, size_t gotSize, const Bytes& want,
               const char* what);

}  // namespace dusk::bench
