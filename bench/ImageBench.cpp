// Image decoding: each file format through this library's loader (from a
// DataBuffer in memory to the texture's bytes), the codec library doing the
// bare decode into a fresh block (the limit) and stb_image (the peer).

#include <csetjmp>
#include <map>
#include <cstdio>
#include <string>

// jpeglib.h expects the standard headers (size_t, FILE) before it.
#include <jpeglib.h>
#include <png.h>
#include <stb/stb_image.h>

#include "bench/BenchSupport.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"

namespace dusk::bench {

namespace {

// --- this library ---

size_t textureBytes(const Texture& t) {
    if (t.isCompressed()) return size_t(static_cast<const CompressedTexture&>(t).getSize());
    return size_t(t.getWidth()) * t.getHeight() * t.getNumComponents();
}

// Decodes file with the loader registered for extension, every iteration from
// the start of one buffer. The first result is compared with want (its first
// want.size() bytes when prefixOnly).
void duskDecode(benchmark::State& state, const char* extension, const Bytes& file,
                const std::function<const Bytes&()>& want, bool prefixOnly = false) {
    registerDefaultLoaders();
    TextureLoader* loader = findLoader(extension);
    if (!loader) {
        state.SkipWithError((std::string("not built: no loader for ") + extension).c_str());
        return;
    }
    std::unique_ptr<DataBuffer> buffer = bufferOf(file);
    {
        std::unique_ptr<Texture> first(loader->load(*buffer));
        const Bytes& expected = want();
        size_t size = first ? textureBytes(*first) : 0;
        if (prefixOnly && size > expected.size()) size = expected.size();
        if (!sameBytes(state, first ? first->getData() : nullptr, size, expected, extension)) return;
    }
    for (auto _ : state) {
        buffer->seekTo(0);
        Texture* texture = loader->load(*buffer);
        if (!texture) {
            state.SkipWithError("the loader failed");
            break;
        }
        benchmark::DoNotOptimize(texture->getData());
        delete texture;
    }
}

// --- stb_image ---

void stbDecode(benchmark::State& state, const Bytes& file, int components) {
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, components);
        if (!pixels) {
            state.SkipWithError((std::string("stb_image: ") + stbi_failure_reason()).c_str());
            break;
        }
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
}

// --- libjpeg: the scanline decode to RGB, one line a call, into a fresh block ---

struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf recovery;
};

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->recovery, 1);
}

// The picture's rows, top first, 3 bytes a pixel; null when libjpeg fails.
uint8_t* libjpegDecode(const Bytes& file, size_t* size) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    uint8_t* volatile pixels = nullptr;
    if (setjmp(err.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * cinfo.output_components;
    *size = stride * cinfo.output_height;
    pixels = freshBlock(*size);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

void libjpegBench(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        size_t size = 0;
        uint8_t* pixels = libjpegDecode(file, &size);
        if (!pixels) {
            state.SkipWithError("libjpeg failed");
            break;
        }
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
}

// What this library's JPEG loader must produce: libjpeg's RGB, bottom row first.
const Bytes& jpegExpected(const Bytes& file) {
    static std::map<const Bytes*, Bytes> cache;
    auto found = cache.find(&file);
    if (found != cache.end()) return found->second;
    size_t size = 0;
    uint8_t* pixels = libjpegDecode(file, &size);
    const int side = pictureSide();
    Bytes& out = cache[&file];
    if (pixels && size == size_t(side) * side * 3) out = flipRows(pixels, side, side, 3);
    std::free(pixels);
    return out;
}

// --- libpng: the row-by-row read into a fresh block ---

struct PngSource {
    const uint8_t* next;
    size_t remaining;
};

void pngRead(png_structp png, png_bytep dest, size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->remaining < length) png_error(png, "Read error");
    std::memcpy(dest, source->next, length);
    source->next += length;
    source->remaining -= length;
}

uint8_t* libpngDecode(const Bytes& file) {
    PngSource source = {file.data(), file.size()};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    uint8_t* volatile pixels = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(pixels);
        return nullptr;
    }
    png_set_read_fn(png, &source, pngRead);
    png_read_info(png, info);
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const size_t stride = png_get_rowbytes(png, info);
    pixels = freshBlock(stride * height);
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels + stride * y, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

void libpngBench(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        uint8_t* pixels = libpngDecode(file);
        if (!pixels) {
            state.SkipWithError("libpng failed");
            break;
        }
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
}

// --- a copy of size bytes into a fresh block ---

void copyBench(benchmark::State& state, const uint8_t* source, size_t size) {
    for (auto _ : state) {
        uint8_t* block = freshBlock(size);
        std::memcpy(block, source, size);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        std::free(block);
    }
}

const Bytes& flippedRgb() {
    static const Bytes b = flipRows(pictureRgb().data(), pictureSide(), pictureSide(), 3);
    return b;
}

const Bytes& flippedRgba() {
    static const Bytes b = flipRows(pictureRgba().data(), pictureSide(), pictureSide(), 4);
    return b;
}

const Bytes& ddsPayload() {
    static const Bytes b(ddsDxt1File().begin() + long(ddsPayloadOffset()),
                         ddsDxt1File().begin() + long(ddsPayloadOffset() + ddsPayloadSize()));
    return b;
}

}  // namespace

void registerImageJobs() {
    auto rgb = [] { return size_t(pictureSide()) * pictureSide() * 3; };
    auto rgba = [] { return size_t(pictureSide()) * pictureSide() * 4; };

    for (bool progressive : {false, true}) {
        const char* job = progressive ? "jpeg_progressive" : "jpeg_baseline";
        auto file = progressive ? jpegProgressiveFile : jpegBaselineFile;
        addJob(job, "dusk", rgb, [file](benchmark::State& s) {
            duskDecode(s, "jpg", file(), [file]() -> const Bytes& { return jpegExpected(file()); });
        });
        addJob(job, "limit", rgb, [file](benchmark::State& s) { libjpegBench(s, file()); });
        addJob(job, "peer", rgb, [file](benchmark::State& s) { stbDecode(s, file(), 3); });
    }

    addJob("png_rgb", "dusk", rgb, [](benchmark::State& s) { duskDecode(s, "png", pngRgbFile(), flippedRgb); });
    addJob("png_rgb", "limit", rgb, [](benchmark::State& s) { libpngBench(s, pngRgbFile()); });
    addJob("png_rgb", "peer", rgb, [](benchmark::State& s) { stbDecode(s, pngRgbFile(), 3); });

    addJob("png_rgba", "dusk", rgba, [](benchmark::State& s) { duskDecode(s, "png", pngRgbaFile(), flippedRgba); });
    addJob("png_rgba", "limit", rgba, [](benchmark::State& s) { libpngBench(s, pngRgbaFile()); });
    addJob("png_rgba", "peer", rgba, [](benchmark::State& s) { stbDecode(s, pngRgbaFile(), 4); });

    addJob("bmp24", "dusk", rgb, [](benchmark::State& s) { duskDecode(s, "bmp", bmp24File(), flippedRgb); });
    addJob("bmp24", "limit", rgb, [](benchmark::State& s) { copyBench(s, flippedRgb().data(), flippedRgb().size()); });
    addJob("bmp24", "peer", rgb, [](benchmark::State& s) { stbDecode(s, bmp24File(), 3); });

    addJob("bmp_rle8", "dusk", rgb, [](benchmark::State& s) { duskDecode(s, "bmp", bmpRle8File(), bmpRle8Texels); });
    addJob("bmp_rle8", "limit", rgb,
           [](benchmark::State& s) { copyBench(s, bmpRle8Texels().data(), bmpRle8Texels().size()); });
    // stb_image does not read run-length BMP files: this job has no peer.

    addJob("tga32_rle", "dusk", rgba, [](benchmark::State& s) { duskDecode(s, "tga", tga32RleFile(), flippedRgba); });
    addJob("tga32_rle", "limit", rgba,
           [](benchmark::State& s) { copyBench(s, flippedRgba().data(), flippedRgba().size()); });
    addJob("tga32_rle", "peer", rgba, [](benchmark::State& s) { stbDecode(s, tga32RleFile(), 4); });

    auto payload = [] { return ddsPayloadSize(); };
    addJob("dds_dxt1_mips", "dusk", payload,
           [](benchmark::State& s) { duskDecode(s, "dds", ddsDxt1File(), ddsPayload, true); });
    addJob("dds_dxt1_mips", "limit", payload,
           [](benchmark::State& s) { copyBench(s, ddsPayload().data(), ddsPayload().size()); });
}

}  // namespace dusk::bench
