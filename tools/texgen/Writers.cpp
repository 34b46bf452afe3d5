/*
 * Turns a finished Image into a BMP, JPEG or DXT1 DDS file. The BMP and DDS writers build the
 * whole file in memory and hand it to writeBytes, while the JPEG writer streams rows through
 * libjpeg into an open file. Image row 0 is the bottom row: BMP and DDS store rows in that order,
 * and JPEG walks them backwards. For a DDS, each mip level is cut into 4x4 blocks, and each block
 * is reduced to two 16-bit colours and sixteen 2-bit indices. The writers share no state.
 */
#include "Writers.h"

#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace texgen {

namespace {

// Low byte first whatever the host's byte order; bits above the low 16 are dropped.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts too, because buffered bytes may fail only when flushed here.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

bool writeBmp(const std::string& path, const Image& image) {
    const uint32_t w = image.width(), h = image.height();
    // Rounds the row up to a multiple of four bytes: w = 5 gives 15 pixel bytes and a stride of
    // 16, so one zero byte follows each row.
    const uint32_t stride = (3 * w + 3) & ~3u;
    const uint32_t pixelBytes = stride * h;
    std::vector<uint8_t> out;
    out.reserve(54 + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    put32(out, 54 + pixelBytes);  // bfSize
    put32(out, 0);                // reserved
    put32(out, 54);               // bfOffBits
    put32(out, 40);               // biSize
    put32(out, w);
    // A positive height declares bottom-up rows, which is why the loop below can run from row 0
    // without flipping.
    put32(out, h);
    put16(out, 1);   // planes
    put16(out, 24);  // bits per pixel
    put32(out, 0);   // uncompressed
    put32(out, pixelBytes);
    put32(out, 2835);  // 72 dpi
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const Rgb& c = image.at(x, y);
            out.push_back(toByte(c.b));
            out.push_back(toByte(c.g));
            out.push_back(toByte(c.r));
        }
        for (uint32_t p = 3 * w; p < stride; ++p) out.push_back(0);
    }
    return writeBytes(path, out);
}

bool writeJpeg(const std::string& path, const Image& image, int quality) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&jerr);  // fatal errors end the generator
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = image.width();
    cinfo.image_height = image.height();
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; they also reset the quality, so
    // jpeg_set_quality has to follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(3 * static_cast<size_t>(image.width()));
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = image.height() - 1 - static_cast<int>(cinfo.next_scanline);  // top row first
        for (int x = 0; x < image.width(); ++x) {
            const Rgb& c = image.at(x, y);
            row[3 * x] = toByte(c.r);
            row[3 * x + 1] = toByte(c.g);
            row[3 * x + 2] = toByte(c.b);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(f) == 0;
}

namespace {

// Clamps, then rounds to the nearest step of 5, 6 and 5 bits. The clamp keeps a channel from
// spilling into its neighbour's bits when an endpoint lies outside 0..1.
uint16_t to565(Rgb c) {
    const uint16_t r = static_cast<uint16_t>(std::lround(std::fmin(1.0f, std::fmax(0.0f, c.r)) * 31.0f));
    const uint16_t g = static_cast<uint16_t>(std::lround(std::fmin(1.0f, std::fmax(0.0f, c.g)) * 63.0f));
    const uint16_t b = static_cast<uint16_t>(std::lround(std::fmin(1.0f, std::fmax(0.0f, c.b)) * 31.0f));
    return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}

// Repeats the high bits in the low ones so that the full range is reached: 31 becomes 248 | 7 =
// 255, and 16 becomes 128 | 4 = 132.
Rgb from565(uint16_t v) {
    const int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return {((r << 3) | (r >> 2)) / 255.0f, ((g << 2) | (g >> 4)) / 255.0f, ((b << 3) | (b >> 2)) / 255.0f};
}

float dist2(Rgb a, Rgb b) {
    const float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

}  // namespace

void encodeDxt1Block(const Rgb texels[16], uint8_t out[8]) {
    // Endpoints: the extremes of the texels along their principal axis.
    Rgb mean{0, 0, 0};
    for (int i = 0; i < 16; ++i) mean = mean + texels[i];
    mean = mean * (1.0f / 16);
    // The upper triangle of the symmetric covariance matrix: rr, rg, rb, gg, gb, bb.
    float cov[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        const float r = texels[i].r - mean.r, g = texels[i].g - mean.g, b = texels[i].b - mean.b;
        cov[0] += r * r;
        cov[1] += r * g;
        cov[2] += r * b;
        cov[3] += g * g;
        cov[4] += g * b;
        cov[5] += b * b;
    }
    // Power iteration: repeated multiplication by the covariance turns the vector towards the
    // direction of greatest spread. A block of one colour has next to no covariance and leaves the
    // loop at once, before a division by a near-zero length.
    float axis[3] = {1, 1, 1};
    for (int it = 0; it < 8; ++it) {
        const float x = cov[0] * axis[0] + cov[1] * axis[1] + cov[2] * axis[2];
        const float y = cov[1] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2];
        const float z = cov[2] * axis[0] + cov[4] * axis[1] + cov[5] * axis[2];
        const float len = std::sqrt(x * x + y * y + z * z);
        if (len < 1e-12f) break;
        axis[0] = x / len;
        axis[1] = y / len;
        axis[2] = z / len;
    }
    float lo = 0, hi = 0;
    for (int i = 0; i < 16; ++i) {
        const float p =
            (texels[i].r - mean.r) * axis[0] + (texels[i].g - mean.g) * axis[1] + (texels[i].b - mean.b) * axis[2];
        lo = std::fmin(lo, p);
        hi = std::fmax(hi, p);
    }
    const Rgb axisRgb{axis[0], axis[1], axis[2]};
    uint16_t c0 = to565(mean + axisRgb * hi), c1 = to565(mean + axisRgb * lo);
    // Decoders read the mode from the order of the two values, and c0 > c1 selects four colours.
    // Swapping before the palette is built keeps the indices in step with the stored order.
    if (c0 < c1) std::swap(c0, c1);

    uint32_t indices = 0;
    if (c0 != c1) {  // c0 > c1: four-colour mode
        // Distances are measured to the colours after rounding to 565, since those are what a
        // decoder interpolates between.
        const Rgb e0 = from565(c0), e1 = from565(c1);
        const Rgb palette[4] = {e0, e1, mix(e0, e1, 1.0f / 3), mix(e0, e1, 2.0f / 3)};
        for (int i = 0; i < 16; ++i) {
            int best = 0;
            for (int k = 1; k < 4; ++k)
                if (dist2(texels[i], palette[k]) < dist2(texels[i], palette[best])) best = k;
            // Texel 0 takes the lowest two bits, so each index byte holds one row: texel 5 with
            // index 2 sets 2 << 10 = 0x800, which lands in out[5] as 0x08.
            indices |= static_cast<uint32_t>(best) << (2 * i);
        }
    }  // equal endpoints: every index 0 shows c0
    out[0] = static_cast<uint8_t>(c0);
    out[1] = static_cast<uint8_t>(c0 >> 8);
    out[2] = static_cast<uint8_t>(c1);
    out[3] = static_cast<uint8_t>(c1 >> 8);
    for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>(indices >> (8 * k));
}

std::vector<uint8_t> encodeDxt1(const Image& image) {
    // Rounds up, so a side of 5 takes two blocks and the 1x1 level still takes a whole one.
    const int bw = (image.width() + 3) / 4, bh = (image.height() + 3) / 4;
    std::vector<uint8_t> out(static_cast<size_t>(bw) * bh * 8);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            Rgb texels[16];
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    texels[4 * j + i] =
                        image.at(std::min(image.width() - 1, 4 * bx + i), std::min(image.height() - 1, 4 * by + j));
            encodeDxt1Block(texels, &out[(static_cast<size_t>(by) * bw + bx) * 8]);
        }
    return out;
}

bool writeDdsDxt1(const std::string& path, const Image& image) {
    // halved keeps each side at least 1, so uneven sides also end at 1x1: 8x2, 4x1, 2x1, 1x1.
    // Levels are filtered from the float pixels, so compression error does not build up down the
    // chain.
    std::vector<Image> levels{image};
    while (levels.back().width() > 1 || levels.back().height() > 1) levels.push_back(levels.back().halved());

    const uint32_t topSize = static_cast<uint32_t>(encodeDxt1(image).size());
    std::vector<uint8_t> out;
    out.insert(out.end(), {'D', 'D', 'S', ' '});
    put32(out, 124);  // dwSize
    put32(out,
          0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);  // caps, height, width, pixel format, mip count, linear size
    put32(out, image.height());
    put32(out, image.width());
    put32(out, topSize);  // dwPitchOrLinearSize: the top level's bytes
    put32(out, 0);        // dwDepth
    // The count includes the top level: a 512x512 picture has 10.
    put32(out, static_cast<uint32_t>(levels.size()));
    for (int i = 0; i < 11; ++i) put32(out, 0);
    put32(out, 32);          // ddspf.dwSize
    put32(out, 0x4);         // DDPF_FOURCC
    put32(out, 0x31545844);  // "DXT1"
    // Bit count and the four channel masks, which a FOURCC format leaves unused.
    for (int i = 0; i < 5; ++i) put32(out, 0);
    put32(out, 0x1000 | 0x400000 | 0x8);  // texture, mipmap, complex
    // These four words complete the 124 bytes announced in dwSize; with the magic, the blocks
    // start at byte 128.
    for (int i = 0; i < 4; ++i) put32(out, 0);
    // Largest level first with no gaps, as readers find each level by adding up the sizes of those
    // before it.
    for (const Image& level : levels) {
        const std::vector<uint8_t> blocks = encodeDxt1(level);
        out.insert(out.end(), blocks.begin(), blocks.end());
    }
    return writeBytes(path, out);
}

}  // namespace texgen
