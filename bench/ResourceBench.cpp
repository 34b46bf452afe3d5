// Reading files: a large file through loadResource against read() into a fresh
// block, a large deflated ZIP entry through the ZIP source against zlib's
// one-call inflate into a fresh block (the limit) and libzip (the peer), and a
// stored RAR entry and a RAR listing through the RAR reader (whose libarchive
// runs in a child process) against libarchive in this process. Every
// fresh block comes from allocateBlock, as the library's own do; what that
// way of allocating gains over plain malloc has rows of its own here.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "resources/RarFileSystem.h"
#include "resources/RarReader.h"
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

// --- RAR ---

// A RAR5 archive of stored files: the smallest picture's RGB texels as
// "pictures.rgb", then kRarSmallEntries files of 64 bytes (for the listing).
constexpr int kRarSmallEntries = 63;

void putVint(Bytes& out, uint64_t n) {
    do {
        uint8_t b = uint8_t(n & 0x7F);
        n >>= 7;
        out.push_back(n ? uint8_t(b | 0x80) : b);
    } while (n);
}

// One header block: CRC-32 of the size and the body, the size, the body, then
// the data that follows it.
void putRarBlock(Bytes& out, const Bytes& body, const uint8_t* data = nullptr, size_t dataSize = 0) {
    Bytes sized;
    putVint(sized, body.size());
    sized.insert(sized.end(), body.begin(), body.end());
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), sized.data(), uInt(sized.size())));
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(crc >> (8 * i)));
    out.insert(out.end(), sized.begin(), sized.end());
    if (dataSize) out.insert(out.end(), data, data + dataSize);
}

void putRarFile(Bytes& out, const std::string& name, const uint8_t* data, size_t size) {
    Bytes body;
    putVint(body, 2);  // a file header
    putVint(body, 0x02);  // a data area follows
    putVint(body, size);
    putVint(body, 0x04);  // the data's CRC-32 is given
    putVint(body, size);
    putVint(body, 0100644);
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), data, uInt(size)));
    for (int i = 0; i < 4; ++i) body.push_back(uint8_t(crc >> (8 * i)));
    putVint(body, 0);  // stored
    putVint(body, 1);  // made on Unix
    putVint(body, name.size());
    body.insert(body.end(), name.begin(), name.end());
    putRarBlock(out, body, data, size);
}

const Bytes& rarEntryBytes() { return pictureRgb(pictureSides().front()); }

const std::string& rarPath() {
    struct File {
        std::string path;
        ~File() {
            if (!path.empty()) ::unlink(path.c_str());
        }
    };
    static File file;
    if (file.path.empty()) {
        Bytes archive = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
        putRarBlock(archive, {1, 0, 0});  // the main header
        putRarFile(archive, "pictures.rgb", rarEntryBytes().data(), rarEntryBytes().size());
        const Bytes small(64, 0x5A);
        for (int i = 0; i < kRarSmallEntries; ++i)
            putRarFile(archive, "small/" + std::to_string(i) + ".bin", small.data(), small.size());
        putRarBlock(archive, {5, 0, 0});  // the end
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dusk-bench-XXXXXX.rar";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        const int fd = mkstemps(name.data(), 4);
        if (fd < 0 || ::write(fd, archive.data(), archive.size()) != ssize_t(archive.size()) || ::close(fd) != 0) {
            std::perror("bench: the RAR archive");
            std::exit(2);
        }
        file.path = name.data();
    }
    return file.path;
}

// libarchive in this process: open the archive with the RAR readers, find the
// entry, read it whole into a fresh block, close; null when it fails.
uint8_t* libarchiveRead(const std::string& path, const char* entryName, size_t* size) {
    archive* a = archive_read_new();
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    uint8_t* block = nullptr;
    archive_entry* e;
    if (archive_read_open_filename(a, path.c_str(), 64 * 1024) == ARCHIVE_OK) {
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            if (std::strcmp(archive_entry_pathname(e), entryName) != 0) continue;
            const size_t want = size_t(archive_entry_size(e));
            block = freshBlock(want + 1);
            if (archive_read_data(a, block, want) != la_ssize_t(want)) {
                std::free(block);
                block = nullptr;
            }
            *size = want;
            break;
        }
    }
    archive_read_free(a);
    return block;
}

int libarchiveList(const std::string& path) {
    archive* a = archive_read_new();
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    int count = 0;
    archive_entry* e;
    if (archive_read_open_filename(a, path.c_str(), 64 * 1024) == ARCHIVE_OK)
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) ++count;
    archive_read_free(a);
    return count;
}

void rarSourceBench(benchmark::State& state) {
    static RarFileSystem source(rarPath());
    {
        std::unique_ptr<DataBuffer> first(source.openFile("pictures.rgb"));
        if (!sameBytes(state, first ? first->ptrAt(0) : nullptr, first ? size_t(first->getLength()) : 0,
                       rarEntryBytes(), "RAR source"))
            return;
    }
    for (auto _ : state) {
        DataBuffer* buffer = source.openFile("pictures.rgb");
        if (!buffer) {
            state.SkipWithError("the RAR source failed");
            break;
        }
        benchmark::DoNotOptimize(buffer->ptrAt(0));
        delete buffer;
    }
}

void libarchiveReadBench(benchmark::State& state) {
    {
        size_t size = 0;
        uint8_t* first = libarchiveRead(rarPath(), "pictures.rgb", &size);
        const bool ok = sameBytes(state, first, first ? size : 0, rarEntryBytes(), "libarchive");
        std::free(first);
        if (!ok) return;
    }
    for (auto _ : state) {
        size_t size = 0;
        uint8_t* block = libarchiveRead(rarPath(), "pictures.rgb", &size);
        if (!block) {
            state.SkipWithError("libarchive failed");
            break;
        }
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

void rarListBench(benchmark::State& state) {
    for (auto _ : state) {
        RarEntry* head = nullptr;
        if (rarListEntries(rarPath().c_str(), &head) != kRarSmallEntries + 1) {
            state.SkipWithError("the RAR listing failed");
            break;
        }
        benchmark::DoNotOptimize(head);
        rarFreeEntries(head);
    }
}

void libarchiveListBench(benchmark::State& state) {
    for (auto _ : state) {
        if (libarchiveList(rarPath()) != kRarSmallEntries + 1) {
            state.SkipWithError("the libarchive listing failed");
            break;
        }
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
    // Named by the entry's size in KiB, and by the number of entries listed.
    auto rarEntry = [] { return rarEntryBytes().size(); };
    const int rarKib = int((size_t(pictureSides().front()) * size_t(pictureSides().front()) * 3) >> 10);
    addJob("rar_stored", rarKib, "dusk", rarEntry, rarSourceBench);
    addJob("rar_stored", rarKib, "limit", rarEntry, libarchiveReadBench);
    addJob("rar_list", kRarSmallEntries + 1, "dusk", [] { return size_t(0); }, rarListBench);
    addJob("rar_list", kRarSmallEntries + 1, "limit", [] { return size_t(0); }, libarchiveListBench);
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
