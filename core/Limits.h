#pragma once
// The resource budget: the most that one file may ask of the library, however
// it is made. Every image decoder and archive reader checks a file against
// these numbers before it allocates for it, with the sizes multiplied out in
// 64 bits; a file beyond them is refused like a damaged one (null). They are
// far above what real textures need, so no real file is turned away.

#include <cstddef>
#include <cstdint>

namespace dusk {

// The widest and the tallest image accepted, in texels.
constexpr int64_t kMaxImageSide = 16384;
// The most bytes one decoded image may fill (16384 x 16384 texels of four
// bytes); for a compressed texture, the bytes of its level chain.
constexpr int64_t kMaxImageBytes = int64_t(1) << 30;
// The most bytes one file taken out of an archive may have.
constexpr int64_t kMaxEntryBytes = int64_t(1) << 30;

// JPEG: every scan of a progressive file walks the whole picture, so a few
// hundred bytes holding many empty scans could keep the decoder busy for
// minutes. A file is refused past this many scans (real encoders write about
// ten), and past this many scans times texels, which allows the full count
// up to 4096 x 4096 and a dozen or more at the largest side.
constexpr int kMaxJpegScans = 256;
constexpr int64_t kMaxJpegScanTexels = int64_t(1) << 32;
// The most working memory libjpeg may take for its own buffers (the
// coefficients of a progressive or multi-scan file among them).
constexpr long kMaxJpegDecoderMemory = 1L << 30;

// PNG: libpng's own limits. Ancillary chunks kept at most, and the most bytes
// libpng allocates for one chunk (compressed text and profiles included).
constexpr uint32_t kMaxPngCachedChunks = 1000;
constexpr size_t kMaxPngChunkBytes = size_t(8) << 20;

// Whether an image of width x height texels of bytesPerTexel bytes is within
// the budget: both sides between 1 and kMaxImageSide, and its bytes at most
// kMaxImageBytes.
constexpr bool imageWithinLimits(int64_t width, int64_t height, int64_t bytesPerTexel) {
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide && bytesPerTexel >= 1 &&
           bytesPerTexel <= 16 && width * height * bytesPerTexel <= kMaxImageBytes;
}

}  // namespace dusk
