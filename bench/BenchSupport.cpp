#include "bench/BenchSupport.h"

#include <string>

namespace dusk::bench {

void addJob(const char* job, const char* who, std::function<size_t()> bytes, Body body) {
    const std::string name = std::string(job) + "/" + who;
    benchmark::RegisterBenchmark(name.c_str(),
                                 [body, bytes](benchmark::State& state) {
                                     body(state);
                                     state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes()));
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

std::unique_ptr<DataBuffer> bufferOf(const Bytes& bytes) {
    void* block = std::malloc(bytes.size() ? bytes.size() : 1);
    std::memcpy(block, bytes.data(), bytes.size());
    return std::make_unique<DataBuffer>(block, int(bytes.size()));
}

Bytes flipRows(const uint8_t* rows, int width, int height, int bytesPerPixel) {
    const size_t stride = size_t(width) * bytesPerPixel;
    Bytes out(stride * height);
    for (int y = 0; y < height; ++y) std::memcpy(&out[stride * y], rows + stride * (height - 1 - y), stride);
    return out;
}

bool sameBytes(benchmark::State& state, const uint8_t* got, size_t gotSize, const Bytes& want,
               const char* what) {
    if (!got) {
        state.SkipWithError((std::string(what) + ": no result").c_str());
        return false;
    }
    if (gotSize != want.size() || std::memcmp(got, want.data(), want.size()) != 0) {
        state.SkipWithError((std::string(what) + ": the bytes differ from the expected ones").c_str());
        return false;
    }
    return true;
}

}  // namespace dusk::bench
