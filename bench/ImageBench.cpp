// Image decoding: each file format through this library's loader (from a
// DataBuffer in memory to the texture's bytes), the codec library doing the
// bare decode (the limit) and stb_image (the peer), at four sides of the same
// picture. Every contender writes its pixels into a block obtained as this
// library obtains its textures (see BenchSupport.h), and every contender's
// first result is checked against the reference bytes before it is timed.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// jpeglib.h expects the standard headers (size_t, FILE) before it.
#include <jpeglib.h>
#include <png.h>
#include <stb/stb_image.h>
#if DUSK_BENCH_TURBOJPEG
#include <turbojpeg.h>
#endif

#include "bench/BenchSupport.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"

namespace dusk::bench {

namespace {

// What a reference is: the bytes every contender must give, rows top first.
using Reference = std::function<const Bytes&()>;

// --- this library ---

size_t textureBytes(const Texture& t) {
    if (t.isCompressed()) return size_t(static_cast<const CompressedTexture&>(t).getSize());
    return size_t(t.getWidth()) * t.getHeight() * t.getNumComponents();
}

// Decodes file with the loader registered for extension, every iteration from
// the start of one buffer. The first result, rows flipped back to top first,
// is compared with want (for a compressed texture, the first want().size()
// bytes of its block: the level chain). With keep, the textures are kept
// until 256 MiB are held and then deleted with the clock stopped, their pages
// given back to the system, so that each one is memory the process has not
// written before (as in a program that keeps its textures), never a block
// freed a moment ago.
void duskDecode(benchmark::State& state, const char* extension, const Bytes& file, const Reference& want,
                bool keep = false) {
    registerDefaultLoaders();
    TextureLoader* loader = findLoader(extension);
    if (!loader) {
        state.SkipWithError((std::string("not built: no loader for ") + extension).c_str());
        return;
    }
    std::unique_ptr<DataBuffer> buffer = bufferOf(file);
    {
        std::unique_ptr<Texture> first(loader->load(*buffer));
        if (!first || !first->getData()) {
            state.SkipWithError("the loader failed");
            return;
        }
        Bytes got;
        if (first->isCompressed())  // the level chain; the block may hold more
            got.assign(first->getData(), first->getData() + std::min(textureBytes(*first), want().size()));
        else
            got = flipRows(first->getData(), first->getWidth(), first->getHeight(), first->getNumComponents());
        if (!sameBytes(state, got.data(), got.size(), want(), "dusk")) return;
    }
    constexpr size_t kHeld = size_t(256) << 20;
    std::vector<std::unique_ptr<Texture>> kept;
    if (keep) releaseFreeMemory();
    const int64_t faults = pageFaults();
    for (auto _ : state) {
        buffer->seekTo(0);
        Texture* texture = loader->load(*buffer);
        if (!texture) {
            state.SkipWithError("the loader failed");
            break;
        }
        benchmark::DoNotOptimize(texture->getData());
        if (!keep) {
            delete texture;
            continue;
        }
        kept.emplace_back(texture);
        if (kept.size() * textureBytes(*texture) >= kHeld) {
            state.PauseTiming();
            kept.clear();
            releaseFreeMemory();
            state.ResumeTiming();
        }
    }
    reportFaults(state, faults);
}

// --- stb_image (its blocks come from allocateBlock too: see StbImage.cpp) ---

// tolerance: whether its bytes differ from the reference by design (JPEG).
void stbDecode(benchmark::State& state, const Bytes& file, int components, const Reference& want,
               bool tolerance = false) {
    {
        int w = 0, h = 0, n = 0;
        stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, components);
        const size_t size = size_t(w) * size_t(h) * size_t(components);
        const bool ok = tolerance ? closeBytes(state, pixels, size, want(), 1.5, 64, "stb_image")
                                  : sameBytes(state, pixels, size, want(), "stb_image");
        stbi_image_free(pixels);
        if (!ok) return;
    }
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

// --- libjpeg: the scanline decode to RGB, one line a call: the reference ---

struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf recovery;
};

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->recovery, 1);
}

// The picture's rows, top first, 3 bytes a pixel; empty when libjpeg fails.
Bytes libjpegDecode(const Bytes& file) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    Bytes pixels;
    if (setjmp(err.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        return Bytes();
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * cinfo.output_components;
    pixels.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

int jpegWidth(const Bytes& file) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    if (setjmp(err.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    const int width = int(cinfo.image_width);
    jpeg_destroy_decompress(&cinfo);
    return width;
}

const Bytes& jpegReference(const Bytes& file) {
    static std::map<const Bytes*, Bytes> cache;
    auto found = cache.find(&file);
    if (found == cache.end()) found = cache.emplace(&file, libjpegDecode(file)).first;
    return found->second;
}

// --- the JPEG limit: TurboJPEG's one-call decode to RGB where the build has
// it, libjpeg's scanline decode otherwise ---

#if DUSK_BENCH_TURBOJPEG
constexpr const char* kJpegLimit = "TurboJPEG tjDecompress2 to RGB";

// Decodes into block (or a fresh block when null, made once the size is
// known); the pixels, or null when TurboJPEG fails.
uint8_t* jpegLimitDecode(const Bytes& file, uint8_t* block, size_t* size) {
    tjhandle handle = tjInitDecompress();
    if (!handle) return nullptr;
    int width = 0, height = 0, subsampling = 0, colours = 0;
    uint8_t* pixels = nullptr;
    if (tjDecompressHeader3(handle, file.data(), static_cast<unsigned long>(file.size()), &width, &height, &subsampling,
                            &colours) == 0) {
        *size = size_t(width) * size_t(height) * 3;
        pixels = block ? block : freshBlock(*size);
        if (tjDecompress2(handle, file.data(), static_cast<unsigned long>(file.size()), pixels, width, 0, height,
                          TJPF_RGB, 0) != 0) {
            if (!block) std::free(pixels);
            pixels = nullptr;
        }
    }
    tjDestroy(handle);
    return pixels;
}
#else
constexpr const char* kJpegLimit = "libjpeg-turbo scanlines to RGB";

uint8_t* jpegLimitDecode(const Bytes& file, uint8_t* block, size_t* size) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    uint8_t* volatile pixels = nullptr;
    if (setjmp(err.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        if (!block) std::free(pixels);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * cinfo.output_components;
    *size = stride * cinfo.output_height;
    pixels = block ? block : freshBlock(*size);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}
#endif

// touched: into one block made and written before the timing, as a program
// that decodes into a buffer it keeps; otherwise into a fresh block each time.
void jpegLimitBench(benchmark::State& state, const Bytes& file, bool touched) {
    state.SetLabel(kJpegLimit);
    const Bytes& want = jpegReference(file);
    std::unique_ptr<uint8_t, void (*)(void*)> kept(nullptr, std::free);
    if (touched) {
        kept.reset(freshBlock(want.size()));
        std::memset(kept.get(), 0, want.size());
    }
    {
        size_t size = 0;
        uint8_t* first = jpegLimitDecode(file, kept.get(), &size);
        const bool ok = sameBytes(state, first, first ? size : 0, want, kJpegLimit);
        if (!kept) std::free(first);
        if (!ok) return;
    }
    const int64_t faults = pageFaults();
    for (auto _ : state) {
        size_t size = 0;
        uint8_t* pixels = jpegLimitDecode(file, kept.get(), &size);
        if (!pixels) {
            state.SkipWithError("the JPEG limit failed");
            break;
        }
        benchmark::DoNotOptimize(pixels);
        benchmark::ClobberMemory();
        if (!kept) std::free(pixels);
    }
    reportFaults(state, faults);
}

// --- libpng: the row-by-row read ---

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

// Warnings (such as a known wrong colour profile in a shipped file) are not
// printed: this library's loader prints none either.
void pngQuiet(png_structp, png_const_charp) {}

// The rows, top first, in a fresh block; null when libpng fails.
uint8_t* libpngDecode(const Bytes& file, size_t* size) {
    PngSource source = {file.data(), file.size()};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, pngQuiet);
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
    *size = stride * height;
    pixels = freshBlock(*size);
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels + stride * y, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

void libpngBench(benchmark::State& state, const Bytes& file, const Reference& want) {
    {
        size_t size = 0;
        uint8_t* first = libpngDecode(file, &size);
        const bool ok = sameBytes(state, first, first ? size : 0, want(), "libpng");
        std::free(first);
        if (!ok) return;
    }
    for (auto _ : state) {
        size_t size = 0;
        uint8_t* pixels = libpngDecode(file, &size);
        if (!pixels) {
            state.SkipWithError("libpng failed");
            break;
        }
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
}

// A libpng decode of a file as shipped: the reference of its other contenders.
const Bytes& pngReference(const Bytes& file) {
    static std::map<const Bytes*, Bytes> cache;
    auto found = cache.find(&file);
    if (found == cache.end()) {
        size_t size = 0;
        uint8_t* pixels = libpngDecode(file, &size);
        Bytes out;
        if (pixels) out.assign(pixels, pixels + size);
        std::free(pixels);
        found = cache.emplace(&file, std::move(out)).first;
    }
    return found->second;
}

// --- a copy of the reference's bytes into a fresh block: the floor of any
// loader whose output is its input's bytes in another order ---

// blockBytes, when not 0, is the size of the block the loader makes (more
// than the bytes it copies), so that both contenders get the same kind of block.
void copyBench(benchmark::State& state, const Reference& want, size_t blockBytes = 0) {
    const Bytes& source = want();
    const size_t size = source.size();
    const int64_t faults = pageFaults();
    for (auto _ : state) {
        uint8_t* block = freshBlock(blockBytes > size ? blockBytes : size);
        std::memcpy(block, source.data(), size);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        std::free(block);
    }
    reportFaults(state, faults);
}

// The RLE8 file's texels with its rows top first.
const Bytes& rle8Reference(int side) {
    static std::map<int, Bytes> cache;
    auto found = cache.find(side);
    if (found == cache.end()) found = cache.emplace(side, flipRows(bmpRle8Texels(side).data(), side, side, 3)).first;
    return found->second;
}

void registerJpeg(const std::string& job, int side, const std::function<const Bytes&()>& file, size_t bytes,
                  bool touched) {
    auto size = [bytes] { return bytes; };
    Reference want = [file]() -> const Bytes& { return jpegReference(file()); };
    addJob(job, side, "dusk", size, [file, want](benchmark::State& s) { duskDecode(s, "jpg", file(), want); });
    addJob(job, side, "limit", size, [file](benchmark::State& s) { jpegLimitBench(s, file(), false); });
    if (touched) {
        addJob(job, side, "touched", size, [file](benchmark::State& s) { jpegLimitBench(s, file(), true); });
        addJob(job, side, "kept", size,
               [file, want](benchmark::State& s) { duskDecode(s, "jpg", file(), want, true); });
    }
    addJob(job, side, "peer", size, [file, want](benchmark::State& s) { stbDecode(s, file(), 3, want, true); });
}

}  // namespace

void registerImageJobs() {
    for (int side : pictureSides()) {
        const size_t rgb = size_t(side) * side * 3, rgba = size_t(side) * side * 4;
        auto rgbSize = [rgb] { return rgb; };
        auto rgbaSize = [rgba] { return rgba; };
        Reference rgbRef = [side]() -> const Bytes& { return pictureRgb(side); };
        Reference rgbaRef = [side]() -> const Bytes& { return pictureRgba(side); };

        registerJpeg(
            "jpeg_baseline", side, [side]() -> const Bytes& { return jpegFile(side, false); }, rgb, true);
        registerJpeg(
            "jpeg_progressive", side, [side]() -> const Bytes& { return jpegFile(side, true); }, rgb, false);

        struct Plain {
            const char* job;
            const char* extension;
            const Bytes& (*file)(int);
            int components;
            bool libpng;
            bool stb;
        };
        const Plain plain[] = {
            {"png_rgb", "png", pngRgbFile, 3, true, true},      {"png_rgba", "png", pngRgbaFile, 4, true, true},
            {"bmp24", "bmp", bmp24File, 3, false, true},        {"bmp32", "bmp", bmp32File, 4, false, true},
            {"tga32_rle", "tga", tga32RleFile, 4, false, true},
        };
        for (const Plain& p : plain) {
            auto file = p.file;
            const char* extension = p.extension;
            const Reference want = p.components == 3 ? rgbRef : rgbaRef;
            auto size = p.components == 3 ? std::function<size_t()>(rgbSize) : std::function<size_t()>(rgbaSize);
            const int components = p.components;
            addJob(p.job, side, "dusk", size,
                   [file, side, extension, want](benchmark::State& s) { duskDecode(s, extension, file(side), want); });
            if (p.libpng)
                addJob(p.job, side, "limit", size,
                       [file, side, want](benchmark::State& s) { libpngBench(s, file(side), want); });
            else
                addJob(p.job, side, "limit", size, [want](benchmark::State& s) { copyBench(s, want); });
            if (p.stb)
                addJob(p.job, side, "peer", size, [file, side, components, want](benchmark::State& s) {
                    stbDecode(s, file(side), components, want);
                });
        }

        Reference rle8 = [side]() -> const Bytes& { return rle8Reference(side); };
        addJob("bmp_rle8", side, "dusk", rgbSize,
               [side, rle8](benchmark::State& s) { duskDecode(s, "bmp", bmpRle8File(side), rle8); });
        addJob("bmp_rle8", side, "limit", rgbSize, [rle8](benchmark::State& s) { copyBench(s, rle8); });
        // stb_image does not read run-length BMP files: this job has no peer.

        Reference payload = [side]() -> const Bytes& { return ddsPayload(side); };
        auto payloadSize = [side] { return ddsPayload(side).size(); };
        addJob("dds_dxt1_mips", side, "dusk", payloadSize,
               [side, payload](benchmark::State& s) { duskDecode(s, "dds", ddsDxt1File(side), payload); });
        // The loader's block is what the header asks for: the top level's
        // size times two, its allowance for the lower levels of a DXT1 chain.
        const size_t ddsBlock = size_t((side + 3) / 4) * size_t((side + 3) / 4) * 8 * 2;
        addJob("dds_dxt1_mips", side, "limit", payloadSize,
               [payload, ddsBlock](benchmark::State& s) { copyBench(s, payload, ddsBlock); });
    }

    // Files of the package as they are shipped, when it is installed: the
    // size in the name is the picture's width.
    if (!shippedJpegPath().empty()) {
        static const Bytes jpeg = readFileBytes(shippedJpegPath());
        const Bytes& want = jpegReference(jpeg);
        if (!want.empty()) {
            registerJpeg(
                "jpeg_shipped", jpegWidth(jpeg), []() -> const Bytes& { return jpeg; }, want.size(), true);
        }
    }
    for (const ShippedFile& shipped : shippedPngs()) {
        static std::map<std::string, Bytes> files;
        const Bytes& png = files[shipped.job] = readFileBytes(shipped.path);
        const Bytes& want = pngReference(png);
        if (want.empty() || png.size() < 26) continue;
        const int width = (png[16] << 24) | (png[17] << 16) | (png[18] << 8) | png[19];
        const int components = png[25] == 6 ? 4 : 3;
        const std::string& job = shipped.job;
        auto size = [n = want.size()] { return n; };
        Reference ref = [&want]() -> const Bytes& { return want; };
        addJob(job, width, "dusk", size, [&png, ref](benchmark::State& s) { duskDecode(s, "png", png, ref); });
        addJob(job, width, "limit", size, [&png, ref](benchmark::State& s) { libpngBench(s, png, ref); });
        addJob(job, width, "peer", size,
               [&png, ref, components](benchmark::State& s) { stbDecode(s, png, components, ref); });
    }
}

}  // namespace dusk::bench
