// Reading files: a large file through loadResource against read() into a fresh
// block, and a large deflated ZIP entry through the ZIP source against zlib's
// one-call inflate into a fresh block (the limit) and libzip (the peer). Every
// fresh block comes from allocateBlock, as the library's own do; what that
// way of allocating gains over plain malloc has rows of its own here. The RAR
// rows are in RarBench.cpp.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "resources/Resources.h"
#include "resources/ZipFileSystem.h"

namespace dusk::bench {

namespace {

// open, fstat, read the whole file into a fresh block, close.
uint8_t* readWhole(const char* path, size_t* size) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return nullptr;
    }
    *size = size_t(st.st_size);
    uint8_t* block = freshBlock(*size ? *size : 1);
    size_t got = 0;
    while (got < *size) {
        ssize_t n = ::read(fd, block + got, *size - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    return block;
}

void loadResourceBench(benchmark::State& state) {
    const std::string& path = bmp24Path();
    {
        std::unique_ptr<DataBuffer> first(loadResource(path.c_str()));
        if (!sameBytes(state, first && first->isValid() ? first->ptrAt(0) : nullptr,
                       first ? size_t(first->getLength()) : 0, bmp24File(pictureSide()), "loadResource"))
            return;
    }
    for (auto _ : state) {
        DataBuffer* buffer = loadResource(path.c_str());
        if (!buffer || !buffer->isValid()) {
            state.SkipWithError("loadResource failed");
            delete buffer;
            break;
        }
        benchmark::DoNotOptimize(buffer->ptrAt(0));
        delete buffer;
    }
}

void readBench(benchmark::State& state) {
    const std::string& path = bmp24Path();
    {
        size_t size = 0;
        uint8_t* first = readWhole(path.c_str(), &size);
        const bool ok = sameBytes(state, first, first ? size : 0, bmp24File(pictureSide()), "read()");
        std::free(first);
        if (!ok) return;
    }
    for (auto _ : state) {
        size_t size = 0;
        uint8_t* block = readWhole(path.c_str(), &size);
        if (!block) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

void zipSourceBench(benchmark::State& state) {
    // Made once: it prints a line when it opens the archive.
    static ZipFileSystem source(zipPath());
    {
        std::unique_ptr<DataBuffer> first(source.openFile(zipEntryName()));
        if (!sameBytes(state, first ? first->ptrAt(0) : nullptr, first ? size_t(first->getLength()) : 0,
                       zipEntryBytes(), "ZIP source"))
            return;
    }
    for (auto _ : state) {
        DataBuffer* buffer = source.openFile(zipEntryName());
        if (!buffer) {
            state.SkipWithError("the ZIP source failed");
            break;
        }
        benchmark::DoNotOptimize(buffer->ptrAt(0));
        delete buffer;
    }
}

// The whole deflate stream, in memory, inflated by one call into a fresh
// block; null when inflate fails.
uint8_t* inflateWhole(const Bytes& packed, size_t size) {
    uint8_t* block = freshBlock(size + 1);
    z_stream z = {};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = uInt(packed.size());
    z.next_out = block;
    z.avail_out = uInt(size);
    const int result = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (result != Z_STREAM_END) {
        std::free(block);
        return nullptr;
    }
    return block;
}

void inflateBench(benchmark::State& state) {
    const Bytes& packed = zipEntryDeflated();
    const size_t size = zipEntryBytes().size();
    {
        uint8_t* first = inflateWhole(packed, size);
        const bool ok = sameBytes(state, first, first ? size : 0, zipEntryBytes(), "inflate");
        std::free(first);
        if (!ok) return;
    }
    for (auto _ : state) {
        uint8_t* block = inflateWhole(packed, size);
        if (!block) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

// libzip: open the archive, read the entry whole into a fresh block, close;
// null when libzip fails.
uint8_t* libzipRead(const std::string& path, size_t* size) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    zip_stat_t st;
    zip_file_t* file = nullptr;
    if (!archive || zip_stat(archive, zipEntryName(), 0, &st) != 0 || !(file = zip_fopen(archive, zipEntryName(), 0))) {
        if (archive) zip_discard(archive);
        return nullptr;
    }
    uint8_t* block = freshBlock(size_t(st.size) + 1);
    const zip_int64_t got = zip_fread(file, block, st.size);
    zip_fclose(file);
    zip_discard(archive);
    if (got != zip_int64_t(st.size)) {
        std::free(block);
        return nullptr;
    }
    *size = size_t(st.size);
    return block;
}

void libzipBench(benchmark::State& state) {
    const std::string& path = zipPath();
    {
        size_t size = 0;
        uint8_t* first = libzipRead(path, &size);
        const bool ok = sameBytes(state, first, first ? size : 0, zipEntryBytes(), "libzip");
        std::free(first);
        if (!ok) return;
    }
    for (auto _ : state) {
        size_t size = 0;
        uint8_t* block = libzipRead(path, &size);
        if (!block) {
            state.SkipWithError("libzip failed");
            break;
        }
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

// A fresh block of size bytes, written once front to back, as a decoder
// writes its texture: from allocateBlock (library) or plain malloc. The
// blocks are kept until 256 MiB are held and then freed with the clock
// stopped, and malloc gives the pages of its free memory back to the system
// (releaseFreeMemory), so that none of them is a block freed a moment ago and
// handed back already touched: each one is memory the process has not written
// before, as in a program that loads its textures and keeps them.
void freshBlockBench(benchmark::State& state, size_t size, bool library) {
    constexpr size_t kHeld = size_t(256) << 20;
    std::vector<void*> held;
    auto release = [&held] {
        for (void* block : held) std::free(block);
        held.clear();
        releaseFreeMemory();
    };
    releaseFreeMemory();
    const int64_t faults = pageFaults();
    for (auto _ : state) {
        void* block = library ? allocateBlock(size) : std::malloc(size);
        if (!block) {
            state.SkipWithError("no memory");
            break;
        }
        std::memset(block, 0x5A, size);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        held.push_back(block);
        if (held.size() * size >= kHeld) {
            state.PauseTiming();
            release();
            state.ResumeTiming();
        }
    }
    reportFaults(state, faults);
    release();
}

}  // namespace

void registerResourceJobs() {
    // The largest 24-bit BMP as a file: named by the picture's side.
    auto file = [] { return bmp24File(pictureSide()).size(); };
    addJob("load_resource", pictureSide(), "dusk", file, loadResourceBench);
    addJob("load_resource", pictureSide(), "limit", file, readBench);
    // Named by the entry's size in MiB.
    auto entry = [] { return zipEntryBytes().size(); };
    addJob("zip_deflated", zipEntryMib(), "dusk", entry, zipSourceBench);
    addJob("zip_deflated", zipEntryMib(), "limit", entry, inflateBench);
    addJob("zip_deflated", zipEntryMib(), "peer", entry, libzipBench);
    // Named by the block's size in MiB: 1, a 1024 x 1024 RGB texture's 3, the
    // 8 of kLargeBlock and a 4096 x 4096 RGB texture's 48.
    for (size_t mib : {size_t(1), size_t(3), size_t(8), size_t(48)}) {
        const size_t size = mib << 20;
        auto bytes = [size] { return size; };
        addJob("fresh_block", int(mib), "dusk", bytes, [size](benchmark::State& s) { freshBlockBench(s, size, true); });
        addJob("fresh_block", int(mib), "malloc", bytes,
               [size](benchmark::State& s) { freshBlockBench(s, size, false); });
    }
}

}  // namespace dusk::bench
