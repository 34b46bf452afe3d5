// Reading files: a large file through loadResource against read() into a fresh
// block, and a large deflated ZIP entry through the ZIP source against zlib's
// one-call inflate into a fresh block (the limit) and libzip (the peer).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <string>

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
                       first ? size_t(first->getLength()) : 0, bmp24File(), "loadResource"))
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

// The whole deflate stream, in memory, inflated by one call into a fresh block.
void inflateBench(benchmark::State& state) {
    const Bytes& packed = zipEntryDeflated();
    const size_t size = zipEntryBytes().size();
    for (auto _ : state) {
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
            state.SkipWithError("inflate failed");
            std::free(block);
            break;
        }
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

// libzip: open the archive, read the entry whole into a fresh block, close.
void libzipBench(benchmark::State& state) {
    const std::string& path = zipPath();
    for (auto _ : state) {
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
        zip_stat_t st;
        zip_file_t* file = nullptr;
        if (!archive || zip_stat(archive, zipEntryName(), 0, &st) != 0 ||
            !(file = zip_fopen(archive, zipEntryName(), 0))) {
            state.SkipWithError("libzip failed");
            if (archive) zip_discard(archive);
            break;
        }
        uint8_t* block = freshBlock(size_t(st.size) + 1);
        const zip_int64_t got = zip_fread(file, block, st.size);
        zip_fclose(file);
        zip_discard(archive);
        if (got != zip_int64_t(st.size)) {
            state.SkipWithError("libzip read failed");
            std::free(block);
            break;
        }
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

}  // namespace

void registerResourceJobs() {
    auto file = [] { return bmp24File().size(); };
    addJob("load_resource", "dusk", file, loadResourceBench);
    addJob("load_resource", "limit", file, readBench);
    auto entry = [] { return zipEntryBytes().size(); };
    addJob("zip_deflated", "dusk", entry, zipSourceBench);
    addJob("zip_deflated", "limit", entry, inflateBench);
    addJob("zip_deflated", "peer", entry, libzipBench);
}

}  // namespace dusk::bench
