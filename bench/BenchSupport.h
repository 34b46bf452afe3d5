#pragma once
// What the benchmark files share: how a job's contenders are registered, so
// that every job runs side by side with its limit and its peer, the blocks
// they write into, and the checks of their first results.
//
// Each benchmark is named JOB/SIZE/WHO, SIZE being the picture's side (or the
// size of what is read), WHO being "dusk" (this library), "limit" (the codec
// or the system call doing the bare work), "touched" (the limit writing into
// one block made and touched before the timing), "peer" (a popular library
// doing the same job) or, for the allocation rows, "malloc". bench/ratios.py
// turns a run into ratios.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "bench/BenchInputs.h"
#include "core/internal/Blocks.h"
#include "resources/DataBuffer.h"

namespace dusk::bench {

using Body = std::function<void(benchmark::State&)>;

// Registers JOB/SIZE/WHO in milliseconds of wall-clock time; bytes() is what
// one iteration produces, shown as a rate (asked after the run, so that inputs
// are only made for the benchmarks that run). Returned for the rows that set
// more (a fixed number of iterations).
benchmark::internal::Benchmark* addJob(const std::string& job, int size, const char* who, std::function<size_t()> bytes,
                                       Body body);

// A buffer over a heap copy of bytes, as loadResource would hand it over.
std::unique_ptr<DataBuffer> bufferOf(const Bytes& bytes);

// The destination every contender writes into: a block obtained exactly as
// this library obtains its textures and file contents (allocateBlock), so
// that no contender's figure holds another kind of memory than ours.
inline uint8_t* freshBlock(size_t size) { return static_cast<uint8_t*>(allocateBlock(size)); }

// Gives the pages of malloc's free memory back to the system (malloc_trim),
// so that the next blocks are memory never written: for the rows that measure
// fresh memory, whatever the heap holds around the blocks they free.
void releaseFreeMemory();

// Page faults of this process so far; reportFaults gives a row the faults of
// its timed passes (counted from since, taken just before them), one pass's
// worth: where a row's time is the first touch of memory, it shows.
int64_t pageFaults();
void reportFaults(benchmark::State& state, int64_t since);

// Rows of a picture in the opposite order (texture rows run bottom first).
Bytes flipRows(const uint8_t* rows, int width, int height, int bytesPerPixel);

// Checks a contender's output once, before it is timed; on a mismatch the
// benchmark is marked as failed with what went wrong.
bool sameBytes(benchmark::State& state, const uint8_t* got, size_t gotSize, const Bytes& want, const char* what);

// For a contender whose bytes differ from the reference by design (another
// IDCT): the same size, the mean absolute difference at most meanLimit and no
// byte further than maxLimit. The row's label says how far it is.
bool closeBytes(benchmark::State& state, const uint8_t* got, size_t gotSize, const Bytes& want, double meanLimit,
                int maxLimit, const char* what);

// The GL context of the texture rows: one GLUT window, made on first use,
// with the entry points loaded. False, and the row marked as failed, without
// an X display.
bool haveGlContext(benchmark::State& state);

}  // namespace dusk::bench
