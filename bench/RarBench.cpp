// Reading RAR archives: a stored entry and a listing through the RAR reader
// (whose libarchive runs in a reader program of the library's own) against
// libarchive in this process.

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "resources/RarFileSystem.h"
#include "resources/RarReader.h"

namespace dusk::bench {

namespace {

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

}  // namespace

void registerRarJobs() {
    // Named by the entry's size in KiB, and by the number of entries listed.
    auto rarEntry = [] { return rarEntryBytes().size(); };
    const int rarKib = int((size_t(pictureSides().front()) * size_t(pictureSides().front()) * 3) >> 10);
    addJob("rar_stored", rarKib, "dusk", rarEntry, rarSourceBench);
    addJob("rar_stored", rarKib, "limit", rarEntry, libarchiveReadBench);
    addJob("rar_list", kRarSmallEntries + 1, "dusk", [] { return size_t(0); }, rarListBench);
    addJob("rar_list", kRarSmallEntries + 1, "limit", [] { return size_t(0); }, libarchiveListBench);
}

}  // namespace dusk::bench
