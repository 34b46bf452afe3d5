/*
 * Registers benchmark rows with Google Benchmark and gives their bodies the steps they share:
 * input buffers, reference checks, fault counts and a GL context. A body first decodes once and
 * passes the result to sameBytes or closeBytes, which mark the row as failed and return false on a
 * mismatch, so the caller must then return before its timed loop. Around that loop it takes
 * pageFaults before and calls reportFaults after. The GL context is the one state kept here
 * between calls.
 */
#include "bench/BenchSupport.h"

#include <GL/glut.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "glext/Extensions.h"

namespace dusk::bench {

benchmark::internal::Benchmark* addJob(const std::string& job, int size, const char* who, std::function<size_t()> bytes,
                                       Body body) {
    const std::string name = job + "/" + std::to_string(size) + "/" + who;
    return benchmark::RegisterBenchmark(name.c_str(),
                                        [body, bytes](benchmark::State& state) {
                                            body(state);
                                            // Evaluated after body has returned, when the
                                            // iteration count is final: 10 passes of 3072 bytes
                                            // give 30720.
                                            state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes()));
                                        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

std::unique_ptr<DataBuffer> bufferOf(const Bytes& bytes) {
    void* block = allocateBlock(bytes.size());
    // An empty input may have a null data(), which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    return std::make_unique<DataBuffer>(block, int(bytes.size()));
}

void releaseFreeMemory() { malloc_trim(0); }

int64_t pageFaults() {
    rusage use;
    getrusage(RUSAGE_SELF, &use);
    return int64_t(use.ru_minflt) + int64_t(use.ru_majflt);
}

void reportFaults(benchmark::State& state, int64_t since) {
    // The mean per iteration: 600 new faults over 200 passes show as 3. With no iterations the
    // counter is left out, which avoids a division by zero.
    if (state.iterations() > 0) state.counters["faults"] = double(pageFaults() - since) / double(state.iterations());
}

Bytes flipRows(const uint8_t* rows, int width, int height, int bytesPerPixel) {
    const size_t stride = size_t(width) * bytesPerPixel;
    Bytes out(stride * height);
    // With height 3, output row 0 comes from input row 2 and row 1 stays in place. Rows must be
    // packed without padding.
    for (int y = 0; y < height; ++y) std::memcpy(&out[stride * y], rows + stride * (height - 1 - y), stride);
    return out;
}

bool sameBytes(benchmark::State& state, const uint8_t* got, size_t gotSize, const Bytes& want, const char* what) {
    if (!got) {
        state.SkipWithError((std::string(what) + ": no result").c_str());
        return false;
    }
    // Sizes are compared first, so memcmp never reads past the shorter block.
    if (gotSize != want.size() || std::memcmp(got, want.data(), want.size()) != 0) {
        state.SkipWithError((std::string(what) + ": the bytes differ from the reference").c_str());
        return false;
    }
    return true;
}

bool closeBytes(benchmark::State& state, const uint8_t* got, size_t gotSize, const Bytes& want, double meanLimit,
                int maxLimit, const char* what) {
    if (!got) {
        state.SkipWithError((std::string(what) + ": no result").c_str());
        return false;
    }
    if (gotSize != want.size()) {
        state.SkipWithError((std::string(what) + ": not the reference's size").c_str());
        return false;
    }
    uint64_t sum = 0;
    int most = 0;
    for (size_t i = 0; i < gotSize; ++i) {
        const int d = got[i] > want[i] ? got[i] - want[i] : want[i] - got[i];
        sum += uint64_t(d);
        if (d > most) most = d;
    }
    const double mean = gotSize ? double(sum) / double(gotSize) : 0.0;
    char text[160];
    std::snprintf(text, sizeof text, "differs by design: mean |d| %.2f, max %d", mean, most);
    // Both limits are inclusive. Differences of 0, 0, 2 and 4 give mean 1.50 and max 4, which pass
    // limits of 1.5 and 64.
    if (mean > meanLimit || most > maxLimit) {
        state.SkipWithError((std::string(what) + ": too far from the reference, " + text).c_str());
        return false;
    }
    state.SetLabel(text);
    return true;
}

bool haveGlContext(benchmark::State& state) {
    // The static runs this once and remembers the outcome, so later rows reuse the context or fail
    // the same way.
    static const bool made = [] {
        // Tested before glutInit, which ends the whole process when it cannot open a display.
        if (!std::getenv("DISPLAY")) return false;
        int argc = 1;
        char name[] = "dusk_bench";
        char* argv[] = {name, nullptr};
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
        glutInitWindowSize(64, 64);
        glutCreateWindow("dusk_bench");
        // Needs the context that glutCreateWindow has just made current.
        loadExtensionEntryPoints();
        return true;
    }();
    if (!made) state.SkipWithError("no X display for a GL context");
    return made;
}

}  // namespace dusk::bench
