// Fuzzes PngLoader::load with arbitrary file bytes, and checks the loader's
// direct route against libpng: a file the direct route decodes, libpng must
// decode to the same texture, in three-byte and in four-byte texels. The same
// bytes, taken as filtered rows, are unfiltered through every path the
// processor runs, each against the scalar path, every row in a block of its
// own size.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "loaders/internal/PngDecoders.h"
#include "loaders/internal/PngUnfilter.h"
#include "loaders/PngLoader.h"
#include "resources/DataBuffer.h"
#include "texture/Texture.h"

namespace {

bool same(const dusk::Texture& a, const dusk::Texture& b) {
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight() || a.getNumComponents() != b.getNumComponents())
        return false;
    const size_t bytes = size_t(a.getWidth()) * a.getHeight() * a.getNumComponents();
    return a.getData() && b.getData() && std::memcmp(a.getData(), b.getData(), bytes) == 0;
}

// The input with every chunk's CRC made right, so that mutations reach the
// image data and the chunk layout instead of stopping at the first CRC.
std::vector<uint8_t> withCrcsFixed(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(data, data + size);
    size_t pos = 8;
    while (size >= 12 && pos <= size - 12) {
        const uint8_t* p = out.data() + pos;
        const uint64_t length = uint64_t(p[0]) << 24 | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 8 | p[3];
        if (length > size - pos - 12) break;
        const uint32_t crc = uint32_t(crc32(0, p + 4, uInt(length + 4)));
        uint8_t* c = out.data() + pos + 8 + length;
        c[0] = uint8_t(crc >> 24);
        c[1] = uint8_t(crc >> 16);
        c[2] = uint8_t(crc >> 8);
        c[3] = uint8_t(crc);
        pos += size_t(length) + 12;
    }
    return out;
}

void checkDirectAgainstLibpng(const uint8_t* data, size_t size) {
    // Both ways of decoding, in three-byte and in four-byte texels.
    for (bool fourBytes : {false, true}) {
        std::unique_ptr<dusk::Texture> direct(dusk::decodePngDirect(data, size, fourBytes));
        if (!direct) return;
        std::unique_ptr<dusk::Texture> reference(dusk::decodePngWithLibpng(data, size, fourBytes));
        if (!reference || !same(*direct, *reference)) std::abort();
    }
}

// The pixel size and the width (1 to 64 pixels) from the first two bytes, then
// rows of a filter type byte (taken modulo 5, so that every byte reaches a
// filter) and the row's filtered bytes.
void checkUnfilterPaths(const uint8_t* data, size_t size) {
    static const int kPixelSizes[] = {1, 2, 3, 4, 6, 8};
    if (size < 2) return;
    const int bytesPerPixel = kPixelSizes[data[0] % 6];
    const size_t stride = size_t(1 + data[1] % 64) * bytesPerPixel;
    const size_t rows = (size - 2) / (stride + 1);
    if (rows == 0) return;
    std::vector<uint8_t> filtered(data + 2, data + 2 + rows * (stride + 1));
    for (size_t y = 0; y < rows; ++y) filtered[y * (stride + 1)] %= 5;
    auto unfilter = [&](dusk::UnfilterPath path) {
        std::vector<std::vector<uint8_t>> out(rows, std::vector<uint8_t>(stride));
        const std::vector<uint8_t> zeros(stride, 0);
        for (size_t y = 0; y < rows; ++y)
            if (!dusk::unfilterRowWith(path, out[y].data(), filtered.data() + y * (stride + 1),
                                       y ? out[y - 1].data() : zeros.data(), stride, bytesPerPixel))
                std::abort();
        return out;
    };
    const auto want = unfilter(dusk::UnfilterPath::Scalar);
    for (dusk::UnfilterPath path : {dusk::UnfilterPath::Sse2, dusk::UnfilterPath::Ssse3})
        if (path <= dusk::unfilterPath() && unfilter(path) != want) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<dusk::DataBuffer> buffer(dusk::fuzz::bufferOf(data, size));
    if (!buffer) return 0;
    dusk::PngLoader loader;
    dusk::fuzz::consume(loader.load(*buffer));
    // The batch builder's decode of the same bytes.
    buffer->seekTo(0);
    int components = 0;
    dusk::fuzz::consume(loader.loadFourBytes(*buffer, components));

    checkDirectAgainstLibpng(data, size);
    const std::vector<uint8_t> fixed = withCrcsFixed(data, size);
    checkDirectAgainstLibpng(fixed.data(), fixed.size());
    checkUnfilterPaths(data, size);
    return 0;
}
