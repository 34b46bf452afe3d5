// KTX2 levels: the picture's RGBA texels as one level stored plainly, under
// Zstandard and under zlib, each loaded by this library (from a DataBuffer in
// memory to the texture's bytes) and done by the bare work: a copy for the
// plain level, the codec's own one-call decompression into a fresh block for
// the others (the limit). No KTX reader is packaged in Debian to stand as a
// peer. Every contender's first result is checked against the texels.

#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <map>
#include <string>

#include "bench/BenchSupport.h"
#include "loaders/KtxLoader.h"
#include "texture/Texture.h"

namespace dusk::bench {

namespace {

enum Scheme : uint32_t { kNone = 0, kZstd = 2, kZlib = 3 };

void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put64(Bytes& b, uint64_t v) {
    put32(b, uint32_t(v));
    put32(b, uint32_t(v >> 32));
}

Bytes pack(const Bytes& level, Scheme scheme) {
    if (scheme == kZstd) {
        Bytes out(ZSTD_compressBound(level.size()));
        out.resize(ZSTD_compress(out.data(), out.size(), level.data(), level.size(), 3));
        return out;
    }
    if (scheme == kZlib) {
        uLongf n = compressBound(uLong(level.size()));
        Bytes out(n);
        compress2(out.data(), &n, level.data(), uLong(level.size()), 6);
        out.resize(n);
        return out;
    }
    return level;
}

// A KTX2 file of one RGBA8 level (VK_FORMAT_R8G8B8A8_UNORM) of side x side.
Bytes ktx2File(int side, Scheme scheme, Bytes& stored) {
    const Bytes& level = pictureRgba(side);
    stored = pack(level, scheme);
    const uint8_t id[12] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
    Bytes f(id, id + 12);
    for (uint32_t v : {37u, 1u, uint32_t(side), uint32_t(side), 0u, 0u, 1u, 1u, uint32_t(scheme)}) put32(f, v);
    const uint32_t dfdAt = 80 + 24;
    put32(f, dfdAt);
    put32(f, 28);
    put32(f, 0);
    put32(f, 0);
    put64(f, 0);
    put64(f, 0);
    put64(f, dfdAt + 28);
    put64(f, stored.size());
    put64(f, level.size());
    put32(f, 28);
    put32(f, 0);
    put32(f, 2 | (24 << 16));
    f.push_back(1);  // RGBSDA
    f.insert(f.end(), 15, 0);
    f.insert(f.end(), stored.begin(), stored.end());
    return f;
}

struct Input {
    Bytes file, stored;
};

const Input& input(int side, Scheme scheme) {
    static std::map<std::pair<int, int>, Input> cache;
    auto found = cache.find({side, int(scheme)});
    if (found == cache.end()) {
        Input in;
        in.file = ktx2File(side, scheme, in.stored);
        found = cache.emplace(std::make_pair(side, int(scheme)), std::move(in)).first;
    }
    return found->second;
}

void duskLoad(benchmark::State& state, int side, Scheme scheme) {
    const Bytes& want = pictureRgba(side);
    std::unique_ptr<DataBuffer> buffer = bufferOf(input(side, scheme).file);
    Ktx2Loader loader;
    {
        std::unique_ptr<Texture> first(loader.load(*buffer));
        if (!first || !sameBytes(state, first->getData(), want.size(), want, "dusk")) {
            if (!first) state.SkipWithError("the loader failed");
            return;
        }
    }
    const int64_t faults = pageFaults();
    for (auto _ : state) {
        buffer->seekTo(0);
        Texture* texture = loader.load(*buffer);
        benchmark::DoNotOptimize(texture);
        delete texture;
    }
    reportFaults(state, faults);
}

void limit(benchmark::State& state, int side, Scheme scheme) {
    const Bytes& want = pictureRgba(side);
    const Bytes& stored = input(side, scheme).stored;
    auto once = [&](uint8_t* block) {
        if (scheme == kZstd) return ZSTD_decompress(block, want.size(), stored.data(), stored.size()) == want.size();
        if (scheme == kZlib) {
            uLongf n = uLongf(want.size());
            return uncompress(block, &n, stored.data(), uLong(stored.size())) == Z_OK && n == want.size();
        }
        std::memcpy(block, stored.data(), want.size());
        return true;
    };
    {
        uint8_t* block = freshBlock(want.size());
        const bool ok = once(block) && sameBytes(state, block, want.size(), want, "limit");
        std::free(block);
        if (!ok) return;
    }
    const int64_t faults = pageFaults();
    for (auto _ : state) {
        uint8_t* block = freshBlock(want.size());
        once(block);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        std::free(block);
    }
    reportFaults(state, faults);
}

}  // namespace

void registerKtxJobs() {
    for (int side : pictureSides()) {
        auto size = [side] { return pictureRgba(side).size(); };
        for (const auto& [job, scheme] : {std::pair<const char*, Scheme>{"ktx2_rgba_plain", kNone},
                                          {"ktx2_rgba_zstd", kZstd},
                                          {"ktx2_rgba_zlib", kZlib}}) {
            const Scheme s = scheme;
            addJob(job, side, "dusk", size, [side, s](benchmark::State& st) { duskLoad(st, side, s); });
            addJob(job, side, "limit", size, [side, s](benchmark::State& st) { limit(st, side, s); });
        }
    }
}

}  // namespace dusk::bench
