// Normal maps: this library's normal map from a height map against the plain
// single-precision formula written out as a loop, which must give the same
// bytes.

#include <cmath>

#include "bench/BenchSupport.h"
#include "texture/NormalMaps.h"
#include "texture/Texture.h"

namespace dusk::bench {

namespace {

constexpr float kScale = 4.0f;

// Maps a component in [-1, 1] to a byte, truncating: -1 gives 1, 0 gives 128, 1 gives 255.
// Components of a unit vector therefore never leave the byte range.
uint8_t encode(float c) { return uint8_t(int(c * 127.0f + 128.0f)); }

// The formula as it reads: per texel, the wrapped neighbours to the right and
// below, the slopes, the length, the four bytes.
void plainNormalMap(const uint8_t* heights, int width, int height, float scale, uint8_t* out) {
    const float k = 1.0f / 255.0f;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float h = float(heights[size_t(y) * width + x]) * k;
            // The modulo makes the map tile: in the last column, x = width - 1, the right
            // neighbour is column 0 of the same row.
            const float hx = float(heights[size_t(y) * width + (x + 1) % width]) * k;
            const float hy = float(heights[size_t((y + 1) % height) * width + x]) * k;
            const float dx = (h - hx) * scale;
            const float dy = (h - hy) * scale;
            // The added 1 keeps the length at 1 or more, so the divisions below are always
            // defined; flat ground encodes as 128, 128, 255, 255.
            const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
            *out++ = encode(dy / length);
            *out++ = encode(-dx / length);
            *out++ = encode(1.0f / length);
            *out++ = 255;
        }
    }
}

const Bytes& plainResult() {
    // Computed once, on the first call, which duskBench makes before its timed loop.
    static const Bytes b = [] {
        const int side = pictureSide();
        Bytes out(size_t(side) * side * 4);
        plainNormalMap(heightMap().data(), side, side, kScale, out.data());
        return out;
    }();
    return b;
}

void duskBench(benchmark::State& state) {
    const int side = pictureSide();
    const uint8_t* heights = heightMap().data();
    {
        // Untimed check: a mismatch with the plain formula ends the row before anything is
        // measured.
        std::unique_ptr<Texture> first(normalMapFromHeights(heights, side, side, kScale));
        if (!sameBytes(state, first ? first->getData() : nullptr, size_t(side) * side * 4, plainResult(), "normal map"))
            return;
    }
    for (auto _ : state) {
        Texture* map = normalMapFromHeights(heights, side, side, kScale);
        if (!map) {
            state.SkipWithError("no normal map");
            break;
        }
        benchmark::DoNotOptimize(map->getData());
        // The caller owns the map, so each timed pass includes freeing it.
        delete map;
    }
}

void plainBench(benchmark::State& state) {
    const int side = pictureSide();
    const uint8_t* heights = heightMap().data();
    for (auto _ : state) {
        // Allocated and freed inside the loop, so this row also pays for its output block on each
        // pass.
        uint8_t* out = freshBlock(size_t(side) * side * 4);
        plainNormalMap(heights, side, side, kScale, out);
        benchmark::DoNotOptimize(out);
        // Makes the compiler treat the texels as read; otherwise it could drop stores to a block
        // that is about to be freed.
        benchmark::ClobberMemory();
        std::free(out);
    }
}

}  // namespace

void registerNormalMapJobs() {
    // Output size, four bytes per texel, widened to size_t before multiplying.
    auto bytes = [] { return size_t(pictureSide()) * pictureSide() * 4; };
    addJob("normal_map", pictureSide(), "dusk", bytes, duskBench);
    addJob("normal_map", pictureSide(), "limit", bytes, plainBench);
}

}  // namespace dusk::bench
