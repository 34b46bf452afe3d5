#include "resources/ZipFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "resources/Blocks.h"
#include "resources/Crc32.h"
#include "resources/DataBuffer.h"
#include "resources/Limits.h"
#include "resources/Resources.h"

namespace dusk {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;       // end of central directory
constexpr uint32_t kZip64EndSignature = 0x06064b50;  // zip64 end of central directory
constexpr uint32_t kCentralSignature = 0x02014b50;   // central-directory record
constexpr uint32_t kLocalSignature = 0x04034b50;     // local header

constexpr int kEndRecordSize = 22;
constexpr int kCentralRecordSize = 46;
constexpr int kLocalHeaderSize = 30;
constexpr int kMaxCommentLength = 65535;
constexpr int kSearchWindow = 1024;
constexpr int kMaxNameLength = 1024;  // names this long or longer mark the directory damaged

// The directory is read through a buffer of this size.
constexpr int kScanBlock = 64 * 1024;
// Compressed data is read, and handed to zlib, in slices of this size: each
// inflate call has a fixed cost (zlib copies the call's output into its
// window), so slices much smaller than this make a large entry markedly slower.
constexpr uint32_t kInflateSlice = 256 * 1024;

// Deflate cannot expand one byte of input to more than 1032 bytes of output
// (a 258-byte match in two 1-bit codes): a larger declared size is a lie, and
// is refused before anything is allocated.
constexpr uint64_t kMaxDeflateRatio = 1032;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void lowerAscii(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

}  // namespace

// The archive file, read by offset. Only regular files open.
class ZipArchiveFile {
public:
    explicit ZipArchiveFile(const std::string& path) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            fd = -1;
            return;
        }
        size = static_cast<int64_t>(st.st_size);
    }
    ~ZipArchiveFile() {
        if (fd >= 0) ::close(fd);
    }
    ZipArchiveFile(const ZipArchiveFile&) = delete;
    ZipArchiveFile& operator=(const ZipArchiveFile&) = delete;

    bool isOpen() const { return fd >= 0; }
    int64_t getSize() const { return size; }

    // Reads up to count bytes at offset; returns how many came back (fewer at
    // the end of the file or on an error).
    size_t readAt(int64_t offset, void* dest, size_t count) const {
        size_t got = 0;
        while (got < count) {
            ssize_t n = ::pread(fd, static_cast<uint8_t*>(dest) + got, count - got, offset + static_cast<int64_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        return got;
    }

private:
    int fd = -1;
    int64_t size = 0;
};

namespace {

// Reads a file front to back through a buffer, with forward skips.
class Cursor {
public:
    Cursor(const ZipArchiveFile& file, int64_t start) : file(file), position(start) {}
    int64_t getPosition() const { return position; }
    void skipTo(int64_t offset) {
        if (offset >= bufferStart && offset <= bufferStart + static_cast<int64_t>(bufferFill)) {
            used = static_cast<size_t>(offset - bufferStart);
        } else {
            bufferStart = offset;
            bufferFill = 0;
            used = 0;
        }
        position = offset;
    }
    // Copies up to count bytes; returns how many came back.
    size_t read(void* dest, size_t count) {
        size_t got = 0;
        auto* out = static_cast<uint8_t*>(dest);
        while (got < count) {
            if (used == bufferFill) {
                bufferStart = position;
                used = 0;
                bufferFill = file.readAt(position, buffer, sizeof buffer);
                if (bufferFill == 0) break;
            }
            size_t n = bufferFill - used;
            if (n > count - got) n = count - got;
            std::memcpy(out + got, buffer + used, n);
            used += n;
            got += n;
            position += static_cast<int64_t>(n);
        }
        return got;
    }

private:
    const ZipArchiveFile& file;
    int64_t position;
    int64_t bufferStart = 0;
    size_t bufferFill = 0;
    size_t used = 0;
    uint8_t buffer[kScanBlock];
};

}  // namespace

ZipFileSystem::ZipFileSystem(const std::string& path) : archivePath(path) {
    ZipArchiveFile file(archivePath);
    if (!file.isOpen()) return;  // failed stays set; nothing printed
    failed = false;
    scanDirectory(file);
    std::printf("Added zip source: %s\n", archivePath.c_str());
}

void ZipFileSystem::scanDirectory(const ZipArchiveFile& file) {
    const int64_t fileSize = file.getSize();
    const int64_t limit =
        fileSize >= kEndRecordSize + kMaxCommentLength ? fileSize - (kEndRecordSize + kMaxCommentLength) : 0;

    // Search backwards for the end record, nearest to the end of the file
    // first. A signature can also turn up inside an archive comment, so a
    // candidate counts as the end record only when its comment reaches exactly
    // to the end of the file and its directory offset leads to a central
    // record (or to itself: an empty directory). When no candidate passes both
    // tests, the nearest one whose directory offset holds up is taken, then the
    // nearest whose comment fits, then simply the nearest.
    int64_t best = -1, plausibleOnly = -1, exactOnly = -1, nearest = -1;
    uint8_t window[kSearchWindow];
    auto plausible = [&](int64_t at, uint32_t directory) {
        if (directory == at) return true;
        if (directory > at) return false;
        uint8_t sig[4];
        if (file.readAt(directory, sig, 4) != 4) return false;
        uint32_t s = le32(sig);
        return s == kCentralSignature || s == kZip64EndSignature;
    };
    for (int64_t start = fileSize; start > limit && best < 0;) {
        start = start <= kSearchWindow - kEndRecordSize ? 0 : start - (kSearchWindow - kEndRecordSize);
        int n = static_cast<int>(file.readAt(start, window, sizeof window));
        if (n < kEndRecordSize) continue;
        // Offset 0 is left to the next window (its offset 1002); the very
        // start of the file is never tested.
        for (int off = n - kEndRecordSize; off >= 1; --off) {
            if (le32(window + off) != kEndSignature) continue;
            int64_t at = start + off;
            bool exact = at + kEndRecordSize + le16(window + off + 20) == fileSize;
            bool holds = plausible(at, le32(window + off + 16));
            if (nearest < 0) nearest = at;
            if (exact && holds) {
                best = at;
                break;
            }
            if (holds && plausibleOnly < 0) plausibleOnly = at;
            if (exact && exactOnly < 0) exactOnly = at;
        }
    }
    if (best < 0) best = plausibleOnly >= 0 ? plausibleOnly : exactOnly >= 0 ? exactOnly : nearest;
    if (best < 0) return;  // not a ZIP archive, or no end record: a valid, empty source

    uint8_t end[kEndRecordSize];
    if (file.readAt(best, end, sizeof end) != sizeof end) {
        failed = true;
        return;
    }
    // The directory lies before its end record; an offset past it (past the
    // end of the file, or the 0xFFFFFFFF of a zip64 archive) is damage.
    const int64_t directory = le32(end + 16);
    if (directory > best) {
        failed = true;
        return;
    }

    Cursor cursor(file, directory);
    for (;;) {
        ZipEntry entry;
        uint8_t* record = entry.header;
        if (cursor.read(record, kCentralRecordSize) < kCentralRecordSize) return;  // directory complete
        uint32_t signature = le32(record);
        if (signature == kEndSignature || signature == kZip64EndSignature) return;
        if (signature != kCentralSignature) {
            failed = true;
            return;
        }
        size_t nameLength = le16(record + 28);
        if (nameLength >= static_cast<size_t>(kMaxNameLength)) {
            failed = true;
            return;
        }
        entry.name.resize(nameLength);
        if (cursor.read(&entry.name[0], nameLength) < nameLength) {
            failed = true;  // the record is cut off
            return;
        }
        lowerAscii(entry.name);
        int64_t next = cursor.getPosition() + le16(record + 30) + le16(record + 32);
        if (next > fileSize) {
            failed = true;  // the record's extra field or comment runs past the end
            return;
        }
        cursor.skipTo(next);
        entries.push_back(std::move(entry));
    }
}

DataBuffer* ZipFileSystem::openFile(const std::string& name) {
    std::string wanted = name;
    for (char& c : wanted) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    // A stored name may use backslashes too (some Windows archivers write
    // them): either slash matches either.
    auto matches = [&wanted](const std::string& stored) {
        if (stored.size() != wanted.size()) return false;
        for (size_t i = 0; i < stored.size(); ++i) {
            char c = stored[i] == '\\' ? '/' : stored[i];
            if (c != wanted[i]) return false;
        }
        return true;
    };
    for (const ZipEntry& entry : entries)
        if (matches(entry.name)) return extractEntry(entry.header);
    return nullptr;
}

DataBuffer* ZipFileSystem::extractEntry(const uint8_t* record) const {
    const uint16_t method = le16(record + 10);
    const uint32_t crc = le32(record + 16);
    const uint32_t compressedSize = le32(record + 20);
    const uint32_t size = le32(record + 24);
    const int64_t localOffset = le32(record + 42);

    // Within the budget, which also keeps it a signed 32-bit buffer length.
    if (size > kMaxEntryBytes) return nullptr;
    if (method != 0 && method != 8) return nullptr;
    // A stored entry is exactly its bytes; anything longer or shorter is not
    // the entry (traditionally encrypted ones, for instance).
    if (method == 0 && compressedSize != size) return nullptr;
    if (method == 8 && size > uint64_t(compressedSize) * kMaxDeflateRatio) return nullptr;

    ZipArchiveFile file(archivePath);
    if (!file.isOpen()) return nullptr;
    const int64_t fileSize = file.getSize();
    uint8_t local[kLocalHeaderSize];
    if (localOffset + kLocalHeaderSize > fileSize ||
        file.readAt(localOffset, local, sizeof local) != sizeof local || le32(local) != kLocalSignature)
        return nullptr;
    const int64_t dataStart = localOffset + kLocalHeaderSize + le16(local + 26) + le16(local + 28);
    // The compressed data must lie inside the archive.
    if (dataStart + compressedSize > fileSize) return nullptr;

    // One block of size + 1 bytes; the last is a zero that the length does not
    // count. Every other byte is written below, or the block is not handed out.
    // A large block gets huge pages: its first touch costs less than
    // inflating into it.
    auto* block = static_cast<uint8_t*>(allocateBlock(size_t(size) + 1));
    if (!block) return nullptr;
    block[size] = 0;

    bool ok = false;
    uint32_t sum = 0;
    if (method == 0) {
        ok = file.readAt(dataStart, block, compressedSize) == compressedSize;
        if (ok) sum = crc32Update(sum, block, size);
    } else {
        z_stream stream;
        std::memset(&stream, 0, sizeof stream);
        std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[kInflateSlice]);
        if (input && inflateInit2(&stream, -MAX_WBITS) == Z_OK) {
            // Inflate never writes past the declared size.
            stream.next_out = block;
            stream.avail_out = size;
            int last = Z_OK;
            uint32_t remaining = compressedSize;
            int64_t readAt = dataStart;
            bool readFailed = false;
            while (remaining > 0) {
                uint32_t slice = remaining < kInflateSlice ? remaining : kInflateSlice;
                if (file.readAt(readAt, input.get(), slice) != slice) {
                    readFailed = true;
                    break;
                }
                readAt += slice;
                remaining -= slice;
                stream.next_in = input.get();
                stream.avail_in = slice;
                Bytef* produced = stream.next_out;
                last = inflate(&stream, Z_PARTIAL_FLUSH);
                // The check sum is taken while the new output is still in cache.
                sum = crc32Update(sum, produced, static_cast<size_t>(stream.next_out - produced));
                // These end the stream for good: every further call would
                // return the same.
                if (last == Z_STREAM_END || last == Z_DATA_ERROR || last == Z_MEM_ERROR || last == Z_STREAM_ERROR)
                    break;
            }
            inflateEnd(&stream);
            ok = !readFailed && last >= 0 && stream.avail_out == 0;
        }
    }
    // What is handed out must be the entry: all of its declared bytes, with the
    // CRC-32 of its directory record.
    if (ok) ok = sum == crc;
    if (!ok) {
        std::free(block);
        return nullptr;
    }
    return new DataBuffer(block, static_cast<int>(size));
}

bool addZipSource(const char* path) { return addSource(new ZipFileSystem(path ? path : "")); }

}  // namespace dusk
