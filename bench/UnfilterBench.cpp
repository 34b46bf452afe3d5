// PNG row unfiltering alone, each filter type through each path the processor
// runs (scalar, SSE2, SSSE3) side by side: 64 rows of the largest crop of the
// photograph, RGB and RGBA, every row filtered with the one type, unfiltered
// into a block already written (the decoder unfilters into its texture while
// the strip of filtered rows is in the cache). Each path's first result is
// checked against the picture's rows before it is timed.

#include <cstdlib>
#include <map>

#include "bench/BenchSupport.h"
#include "loaders/internal/PngUnfilter.h"

namespace dusk::bench {

namespace {

constexpr int kRows = 64;

int predict(int type, int a, int b, int c) {
    switch (type) {
        case 1: return a;
        case 2: return b;
        case 3: return (a + b) >> 1;
        case 4: {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        default: return 0;
    }
}

struct Rows {
    Bytes pixels;    // kRows rows of the picture
    Bytes filtered;  // the same rows filtered, each after its type byte
    size_t stride = 0;
};

// The first kRows rows of the largest crop, every row filtered with type.
const Rows& rowsOf(int type, int bytesPerPixel) {
    static std::map<int, Rows> cache;
    Rows& rows = cache[type * 16 + bytesPerPixel];
    if (!rows.pixels.empty()) return rows;
    const int side = pictureSide();
    const Bytes& picture = bytesPerPixel == 3 ? pictureRgb(side) : pictureRgba(side);
    rows.stride = size_t(side) * bytesPerPixel;
    rows.pixels.assign(picture.begin(), picture.begin() + kRows * rows.stride);
    rows.filtered.resize(kRows * (rows.stride + 1));
    for (size_t y = 0; y < kRows; ++y) {
        const uint8_t* row = rows.pixels.data() + y * rows.stride;
        const uint8_t* above = y ? row - rows.stride : nullptr;
        uint8_t* out = rows.filtered.data() + y * (rows.stride + 1);
        out[0] = uint8_t(type);
        for (size_t i = 0; i < rows.stride; ++i) {
            const int a = i >= size_t(bytesPerPixel) ? row[i - bytesPerPixel] : 0;
            const int b = above ? above[i] : 0;
            const int c = above && i >= size_t(bytesPerPixel) ? above[i - bytesPerPixel] : 0;
            out[1 + i] = uint8_t(row[i] - predict(type, a, b, c));
        }
    }
    return rows;
}

void unfilterAll(UnfilterPath path, const Rows& rows, int bytesPerPixel, uint8_t* out) {
    const Bytes zeros(rows.stride, 0);
    const uint8_t* prior = zeros.data();
    for (size_t y = 0; y < kRows; ++y) {
        uint8_t* row = out + y * rows.stride;
        unfilterRowWith(path, row, rows.filtered.data() + y * (rows.stride + 1), prior, rows.stride, bytesPerPixel);
        prior = row;
    }
}

void unfilterBench(benchmark::State& state, UnfilterPath path, int type, int bytesPerPixel) {
    if (path > unfilterPath()) {
        state.SkipWithError("not built: this processor does not run the path");
        return;
    }
    const Rows& rows = rowsOf(type, bytesPerPixel);
    Bytes out(rows.pixels.size());
    unfilterAll(path, rows, bytesPerPixel, out.data());
    if (!sameBytes(state, out.data(), out.size(), rows.pixels, "unfiltered rows")) return;
    for (auto _ : state) {
        unfilterAll(path, rows, bytesPerPixel, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

void registerUnfilterJobs() {
    static const char* const kTypes[] = {"", "unfilter_sub", "unfilter_up", "unfilter_average", "unfilter_paeth"};
    const struct {
        UnfilterPath path;
        const char* who;
    } kPaths[] = {{UnfilterPath::Scalar, "scalar"}, {UnfilterPath::Sse2, "sse2"}, {UnfilterPath::Ssse3, "ssse3"}};
    for (int type = 1; type <= 4; ++type)
        for (int bytesPerPixel : {3, 4})
            for (const auto& p : kPaths) {
                const UnfilterPath path = p.path;
                addJob(
                    kTypes[type], bytesPerPixel, p.who,
                    [bytesPerPixel] { return size_t(kRows) * pictureSide() * bytesPerPixel; },
                    [path, type, bytesPerPixel](benchmark::State& s) { unfilterBench(s, path, type, bytesPerPixel); });
            }
}

}  // namespace dusk::bench
