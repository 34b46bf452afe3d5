// Loading many files at once: 64 files of the photograph in every format (8 of
// them inside a ZIP archive), decoded by a plain loop of loadImage against the
// batch (loadImages, texture/BatchLoad.h) on 1, 2, 4 and 8 threads and on one
// thread per processor; and made into GL textures by a loop of
// texture2DFromFile against texture2DsFromFiles, with and without mipmaps.
//
// Rows: batch_decode/64/WHO, batch_texture/64/WHO, batch_texture_mipmap/64/WHO,
// WHO being "sequential" (the plain loop), "threads_N" or "threads_all" (the
// results in the order of the names), and for decoding alone
// "threads_all_as_made" (the results taken as each is decoded). The
// upload_only rows time what the calling thread alone does in the texture rows
// (the uploads of images decoded, and given their mip chains, beforehand by
// the batch's workers): no number of decoding threads makes a texture row
// faster than that; upload_only_single_formats the same with the single
// builder's internal formats (BatchTextureOptions::singleBuilderFormats).
//
// The texture rows need an X display: a GLUT window gives them their context.

#include <GL/glut.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "glext/Extensions.h"
#include "resources/ZipFileSystem.h"
#include "texture/BatchLoad.h"
#include "texture/LoadImage.h"
#include "texture/Texture.h"
#include "texture/TextureBuilders.h"
#include "texture/internal/BatchTextures.h"

namespace dusk::bench {

namespace {

constexpr int kFiles = 64;

struct ZipMember {
    std::string name;
    const Bytes* bytes;
    bool deflate;
};

// A ZIP archive of the members, each stored or deflated.
Bytes zipOf(const std::vector<ZipMember>& members) {
    Bytes out, directory;
    for (const ZipMember& m : members) {
        const Bytes& raw = *m.bytes;
        const Bytes data = m.deflate ? rawDeflate(raw) : raw;
        const uint32_t crc = uint32_t(crc32(0, raw.data(), uInt(raw.size())));
        const uint32_t offset = uint32_t(out.size());
        const uint16_t method = m.deflate ? 8 : 0;
        putLe32(out, 0x04034b50), putLe16(out, 20), putLe16(out, 0), putLe16(out, method), putLe32(out, 0);
        putLe32(out, crc), putLe32(out, uint32_t(data.size())), putLe32(out, uint32_t(raw.size()));
        putLe16(out, uint32_t(m.name.size())), putLe16(out, 0);
        out.insert(out.end(), m.name.begin(), m.name.end());
        out.insert(out.end(), data.begin(), data.end());
        putLe32(directory, 0x02014b50), putLe16(directory, 20), putLe16(directory, 20), putLe16(directory, 0);
        putLe16(directory, method), putLe32(directory, 0), putLe32(directory, crc);
        putLe32(directory, uint32_t(data.size())), putLe32(directory, uint32_t(raw.size()));
        putLe16(directory, uint32_t(m.name.size())), putLe16(directory, 0), putLe16(directory, 0);
        putLe16(directory, 0), putLe16(directory, 0), putLe32(directory, 0), putLe32(directory, offset);
        directory.insert(directory.end(), m.name.begin(), m.name.end());
    }
    const uint32_t at = uint32_t(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    putLe32(out, 0x06054b50), putLe16(out, 0), putLe16(out, 0);
    putLe16(out, uint32_t(members.size())), putLe16(out, uint32_t(members.size()));
    putLe32(out, uint32_t(directory.size())), putLe32(out, at), putLe16(out, 0);
    return out;
}

// The side of the pictures: the second of the four (1024 by default).
int batchSide() { return pictureSides()[1]; }

// The 64 names, on disk and in the archive (added as a source on first use):
// 16 baseline and 4 progressive JPEG, 8 RGB and 8 RGBA PNG, 8 DXT1 DDS with
// mips, 6 24-bit BMP, 6 RLE TGA; in the ZIP 4 PNG and 2 JPEG stored, 2 BMP
// deflated. Interleaved, so that every stretch of the list mixes the kinds.
const std::vector<std::string>& batchNames() {
    static const std::vector<std::string> names = [] {
        const int side = batchSide();
        struct Kind {
            const char* ext;
            const Bytes* bytes;
            int count;
        };
        const std::vector<Kind> kinds = {
            {"jpg", &jpegFile(side, false), 16}, {"jpg", &jpegFile(side, true), 4}, {"png", &pngRgbFile(side), 8},
            {"png", &pngRgbaFile(side), 8},      {"dds", &ddsDxt1File(side), 8},    {"bmp", &bmp24File(side), 6},
            {"tga", &tga32RleFile(side), 6},
        };
        std::vector<std::vector<std::string>> lists;
        int serial = 0;
        for (const Kind& k : kinds) {
            lists.emplace_back();
            for (int i = 0; i < k.count; ++i) {
                const std::string name = "batch" + std::to_string(serial++) + "." + k.ext;
                lists.back().push_back(scratchFile(name, *k.bytes));
            }
        }
        const std::vector<ZipMember> members = {
            {"zipped/a.png", &pngRgbFile(side), false},      {"zipped/b.png", &pngRgbaFile(side), false},
            {"zipped/c.png", &pngRgbFile(side), false},      {"zipped/d.png", &pngRgbaFile(side), false},
            {"zipped/e.jpg", &jpegFile(side, false), false}, {"zipped/f.jpg", &jpegFile(side, false), false},
            {"zipped/g.bmp", &bmp24File(side), true},        {"zipped/h.bmp", &bmp24File(side), true},
        };
        const std::string archive = scratchFile("batch.zip", zipOf(members));
        // The source's "Added zip source" line would land in the table of
        // results on standard output.
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && quiet >= 0) dup2(quiet, STDOUT_FILENO);
        if (!addZipSource(archive.c_str())) std::fprintf(stderr, "bench: the batch archive is not readable\n");
        std::fflush(stdout);
        if (saved >= 0) {
            dup2(saved, STDOUT_FILENO);
            close(saved);
        }
        if (quiet >= 0) close(quiet);
        lists.emplace_back();
        for (const ZipMember& m : members) lists.back().push_back(m.name);

        std::vector<std::string> out;
        for (size_t round = 0; out.size() < size_t(kFiles); ++round)
            for (auto& list : lists)
                if (round < list.size()) out.push_back(list[round]);
        return out;
    }();
    return names;
}

// Bytes of decoded texels in one pass over the names (for the rate).
size_t batchBytes() {
    static const size_t bytes = [] {
        size_t total = 0;
        for (const std::string& name : batchNames()) {
            std::unique_ptr<Texture> t(loadImage(name.c_str()));
            if (!t) continue;
            total += t->isCompressed() ? size_t(static_cast<CompressedTexture&>(*t).getSize())
                                       : size_t(t->getWidth()) * t->getHeight() * t->getNumComponents();
        }
        return total;
    }();
    return bytes;
}

// The processor time of the whole process (every thread) over the loop of a
// row, per iteration, as the counter process_cpu_ms: where it stays at the
// plain loop's while the wall-clock time falls, the threads do no extra work,
// and what keeps a row from its thread count is the processors it got.
class ProcessCpu {
public:
    explicit ProcessCpu(benchmark::State& state) : state(state), start(now()) {}
    ~ProcessCpu() {
        if (state.iterations() > 0) state.counters["process_cpu_ms"] = (now() - start) / double(state.iterations());
    }

private:
    static double now() {
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        return ms(usage.ru_utime) + ms(usage.ru_stime);
    }
    benchmark::State& state;
    double start;
};

// Every name must decode: a batch that skipped one would look fast.
bool allDecode(benchmark::State& state) {
    for (const std::string& name : batchNames()) {
        std::unique_ptr<Texture> t(loadImage(name.c_str()));
        if (!t) {
            state.SkipWithError(("cannot decode " + name).c_str());
            return false;
        }
    }
    return true;
}

void decodeSequential(benchmark::State& state) {
    if (!allDecode(state)) return;
    ProcessCpu cpu(state);
    for (auto _ : state)
        for (const std::string& name : batchNames()) delete loadImage(name.c_str());
}

void decodeBatch(benchmark::State& state, int threads, BatchOrder order) {
    if (!allDecode(state)) return;
    ProcessCpu cpu(state);
    BatchOptions options;
    options.threads = threads;
    options.order = order;
    for (auto _ : state) {
        size_t decoded = 0;
        forEachLoadedImage(batchNames(), options, [&](size_t, LoadedImage& r) {
            decoded += r.image != nullptr;
            r.image.reset();
        });
        if (decoded != batchNames().size()) {
            state.SkipWithError("the batch lost an image");
            break;
        }
    }
}

bool haveContext(benchmark::State& state) { return haveGlContext(state); }

void deleteTextures(std::vector<GLuint>& names) {
    glDeleteTextures(GLsizei(names.size()), names.data());
    names.clear();
}

void textureSequential(benchmark::State& state, bool mipmap) {
    if (!haveContext(state) || !allDecode(state)) return;
    ProcessCpu cpu(state);
    std::vector<GLuint> names;
    for (auto _ : state) {
        for (const std::string& name : batchNames()) names.push_back(texture2DFromFile(mipmap, name.c_str()));
        glFinish();
        deleteTextures(names);
    }
}

// singleBuilderFormats: the textures the loop makes (GL_RGB8 where a picture
// has three components), the like-for-like row; otherwise the batch's own
// GL_RGBA8.
void textureBatch(benchmark::State& state, bool mipmap, int threads, bool singleBuilderFormats) {
    if (!haveContext(state) || !allDecode(state)) return;
    ProcessCpu cpu(state);
    BatchTextureOptions options;
    options.threads = threads;
    options.singleBuilderFormats = singleBuilderFormats;
    for (auto _ : state) {
        std::vector<GLuint> names = texture2DsFromFiles(mipmap, batchNames(), options);
        glFinish();
        for (GLuint n : names)
            if (n == 0) state.SkipWithError("the batch builder failed a file");
        deleteTextures(names);
    }
}

// The calling thread's share: the same textures made, as the batch builder
// makes them, from images decoded (and, with mipmaps, given their chains)
// by the workers outside the timing.
void uploadOnly(benchmark::State& state, bool mipmap, bool singleBuilderFormats) {
    if (!haveContext(state) || !allDecode(state)) return;
    std::vector<GLuint> names(batchNames().size());
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<DecodedImage> images(batchNames().size());
        forEachDecodedImage(batchNames(), BatchOptions(), batchTextureRequest(mipmap),
                            [&](size_t i, DecodedImage& decoded) { images[i] = std::move(decoded); });
        state.ResumeTiming();
        for (size_t i = 0; i < names.size(); ++i) {
            names[i] = buildBatchTexture(mipmap, singleBuilderFormats, images[i]);
            images[i] = DecodedImage();
        }
        glFinish();
        glDeleteTextures(GLsizei(names.size()), names.data());
    }
}

}  // namespace

void registerBatchJobs() {
    const int all = batchThreadsDefault();
    std::vector<int> counts;
    for (int n : {1, 2, 4, 8})
        if (n < all) counts.push_back(n);
    auto who = [all](int n) { return n == all ? std::string("threads_all") : "threads_" + std::to_string(n); };
    counts.push_back(all);

    addJob("batch_decode", kFiles, "sequential", batchBytes, decodeSequential);
    for (int n : counts)
        addJob("batch_decode", kFiles, who(n).c_str(), batchBytes,
               [n](benchmark::State& s) { decodeBatch(s, n, BatchOrder::Names); });
    addJob("batch_decode", kFiles, "threads_all_as_made", batchBytes,
           [all](benchmark::State& s) { decodeBatch(s, all, BatchOrder::Completion); });
    for (bool mipmap : {false, true}) {
        const std::string job = mipmap ? "batch_texture_mipmap" : "batch_texture";
        addJob(job, kFiles, "sequential", batchBytes, [mipmap](benchmark::State& s) { textureSequential(s, mipmap); });
        for (int n : counts)
            addJob(job, kFiles, who(n).c_str(), batchBytes,
                   [mipmap, n](benchmark::State& s) { textureBatch(s, mipmap, n, false); });
        addJob(job, kFiles, "threads_all_single_formats", batchBytes,
               [mipmap, all](benchmark::State& s) { textureBatch(s, mipmap, all, true); });
        addJob(job, kFiles, "upload_only", batchBytes, [mipmap](benchmark::State& s) { uploadOnly(s, mipmap, false); });
        addJob(job, kFiles, "upload_only_single_formats", batchBytes,
               [mipmap](benchmark::State& s) { uploadOnly(s, mipmap, true); });
    }
}

}  // namespace dusk::bench
