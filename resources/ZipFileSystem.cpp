#include "resources/ZipFileSystem.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/internal/Blocks.h"
#include "core/internal/Bytes.h"
#include "core/internal/Crc32.h"
#include "resources/DataBuffer.h"
#include "core/internal/FailureText.h"
#include "core/Limits.h"
#include "resources/internal/RegularFile.h"
#include "resources/Resources.h"
#include "core/internal/ScopeExit.h"

namespace dusk {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;           // end of central directory
constexpr uint32_t kZip64EndSignature = 0x06064b50;      // zip64 end of central directory
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;  // zip64 end-of-directory locator
constexpr uint32_t kCentralSignature = 0x02014b50;       // central-directory record
constexpr uint32_t kLocalSignature = 0x04034b50;         // local header

constexpr int kEndRecordSize = 22;
constexpr int kCentralRecordSize = 46;
constexpr int kLocalHeaderSize = 30;
constexpr int kZip64EndSize = 56;  // without its extensible data
constexpr int kZip64LocatorSize = 20;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr int kMaxCommentLength = 65535;
constexpr int kSearchWindow = 1024;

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

// The data of the first extra field with this id and at least minLength
// bytes among the fields of an extra area, with its length in *fieldLength;
// null when there is none. A field running past the area ends the search.
const uint8_t* findExtraField(const uint8_t* area, size_t areaLength, uint16_t id, size_t minLength,
                              size_t* fieldLength) {
    for (size_t at = 0; at + 4 <= areaLength;) {
        const size_t fieldId = readLe16(area + at), length = readLe16(area + at + 2);
        if (at + 4 + length > areaLength) break;
        if (fieldId == id && length >= minLength) {
            *fieldLength = length;
            return area + at + 4;
        }
        at += 4 + length;
    }
    return nullptr;
}

// The name of a compression method that is listed but not read, for the
// failure reason; null for a number without a common name.
const char* methodName(uint16_t method) {
    switch (method) {
        case 1: return "shrink";
        case 2:
        case 3:
        case 4:
        case 5: return "reduce";
        case 6: return "implode";
        case 9: return "deflate64";
        case 10: return "PKWARE implode";
        case 12: return "bzip2";
        case 14: return "LZMA";
        case 93: return "zstd";
        case 95: return "xz";
        case 96: return "JPEG";
        case 97: return "WavPack";
        case 98: return "PPMd";
        case 99: return "AES encryption";
        default: return nullptr;
    }
}

}  // namespace

// The archive file, read by offset. Only regular files open.
class ZipArchiveFile {
public:
    explicit ZipArchiveFile(const std::string& path) { fd = openRegularFile(path.c_str(), &size, &problem, &kind); }
    ~ZipArchiveFile() { closeRegularFile(fd); }
    ZipArchiveFile(const ZipArchiveFile&) = delete;
    ZipArchiveFile& operator=(const ZipArchiveFile&) = delete;

    bool isOpen() const { return fd != kNoFile; }
    // Why the file did not open: "cannot be opened (No such file or
    // directory)", "is a folder".
    const std::string& getProblem() const { return problem; }
    // And its kind: NotFound, NotAFile or ReadError.
    FailureKind getProblemKind() const { return kind; }
    int64_t getSize() const { return size; }

    // Reads up to count bytes at offset; returns how many came back (fewer at
    // the end of the file or on an error).
    size_t readAt(int64_t offset, void* dest, size_t count) const {
        const int64_t got = readFileAt(fd, dest, count, offset);
        return got > 0 ? static_cast<size_t>(got) : 0;
    }

private:
    FileHandle fd = kNoFile;
    int64_t size = 0;
    std::string problem;
    FailureKind kind = FailureKind::None;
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

namespace {

using ZipEntry = ZipFileSystem::ZipEntry;

// The signature at offset at, or 0 when there is none to read.
uint32_t signatureAt(const ZipArchiveFile& file, int64_t at) {
    uint8_t sig[4];
    return at >= 0 && file.readAt(at, sig, 4) == 4 ? readLe32(sig) : 0;
}

// The offset of the end-of-directory record, or -1 when the file has none.
//
// The search runs backwards, nearest to the end of the file first. A
// signature can also turn up inside an archive comment, so a candidate counts
// as the end record only when its comment reaches exactly to the end of the
// file and its directory offset leads to a central record (or to itself: an
// empty directory). When no candidate passes both tests, the nearest one whose
// directory offset holds up is taken, then the nearest whose comment fits,
// then simply the nearest.
int64_t findEndRecord(const ZipArchiveFile& file) {
    const int64_t fileSize = file.getSize();
    const int64_t limit =
        fileSize >= kEndRecordSize + kMaxCommentLength ? fileSize - (kEndRecordSize + kMaxCommentLength) : 0;
    int64_t best = -1, plausibleOnly = -1, exactOnly = -1, nearest = -1;
    uint8_t window[kSearchWindow];
    auto plausible = [&](int64_t at, uint32_t directory) {
        if (directory == at) return true;
        if (directory > at) return false;
        const uint32_t s = signatureAt(file, directory);
        return s == kCentralSignature || s == kZip64EndSignature;
    };
    for (int64_t start = fileSize; start > limit && best < 0;) {
        start = start <= kSearchWindow - kEndRecordSize ? 0 : start - (kSearchWindow - kEndRecordSize);
        int n = static_cast<int>(file.readAt(start, window, sizeof window));
        if (n < kEndRecordSize) continue;
        // Offset 0 is left to the next window (its offset 1002); the very
        // start of the file is never tested (kept on purpose, docs/reference.md
        // section 9): a lone end record there is taken for no end record.
        for (int off = n - kEndRecordSize; off >= 1; --off) {
            if (readLe32(window + off) != kEndSignature) continue;
            int64_t at = start + off;
            bool exact = at + kEndRecordSize + readLe16(window + off + 20) == fileSize;
            bool holds = plausible(at, readLe32(window + off + 16));
            if (nearest < 0) nearest = at;
            if (exact && holds) {
                best = at;
                break;
            }
            if (holds && plausibleOnly < 0) plausibleOnly = at;
            if (exact && exactOnly < 0) exactOnly = at;
        }
    }
    return best >= 0 ? best : plausibleOnly >= 0 ? plausibleOnly : exactOnly >= 0 ? exactOnly : nearest;
}

// Where the central directory lies.
struct DirectoryPlace {
    uint64_t size = 0;
    uint64_t offset = 0;  // as the end records give it
    int64_t end = 0;      // where the records after the directory begin
    int64_t start = 0;    // where its first record really lies
    int64_t shift = 0;    // bytes in front of the archive, added to every offset
};

// With a zip64 locator right before the end record at best: the zip64 end
// record it leads to, whose values are taken in place of the
// classic ones, as other readers take them whenever the locator is there,
// whatever the classic record holds. The zip64 record is looked for where the
// locator puts it, then right before the locator (bytes in front of the
// archive shift it). False when there is no locator; problem says why the
// zip64 record cannot be taken, when it cannot.
bool readZip64EndRecord(const ZipArchiveFile& file, int64_t best, DirectoryPlace& place, char (&problem)[200]) {
    uint8_t locator[kZip64LocatorSize];
    const int64_t locatorAt = best - kZip64LocatorSize;
    if (locatorAt < 0 || file.readAt(locatorAt, locator, sizeof locator) != sizeof locator ||
        readLe32(locator) != kZip64LocatorSignature)
        return false;
    const uint64_t recorded = readLe64(locator + 8);
    const int64_t latest = locatorAt - kZip64EndSize;  // the last place it fits
    int64_t zip64At = -1;
    if (recorded <= uint64_t(latest > 0 ? latest : 0) && latest >= 0 &&
        signatureAt(file, static_cast<int64_t>(recorded)) == kZip64EndSignature)
        zip64At = static_cast<int64_t>(recorded);
    else if (signatureAt(file, latest) == kZip64EndSignature)
        zip64At = latest;
    uint8_t record[kZip64EndSize];
    if (zip64At < 0 || file.readAt(zip64At, record, sizeof record) != sizeof record) {
        std::snprintf(problem, sizeof problem,
                      "the zip64 locator at offset %lld leads to no zip64 end record (offset %llu)",
                      static_cast<long long>(locatorAt), static_cast<unsigned long long>(recorded));
        return true;
    }
    // Its length counts from after its own first 12 bytes; it ends where the
    // locator begins or before, and the directory lies before it.
    const uint64_t length = readLe64(record + 4);
    const uint64_t size64 = readLe64(record + 40), offset64 = readLe64(record + 48);
    if (length < kZip64EndSize - 12 || length > uint64_t(locatorAt - zip64At) - 12)
        std::snprintf(problem, sizeof problem,
                      "the zip64 end record at offset %lld gives a length of %llu bytes, which does not fit "
                      "before its locator",
                      static_cast<long long>(zip64At), static_cast<unsigned long long>(length));
    else if (size64 > uint64_t(zip64At) || offset64 > uint64_t(zip64At))
        std::snprintf(problem, sizeof problem,
                      "the zip64 end record puts the directory at offset %llu with %llu bytes, beyond its "
                      "own offset %lld",
                      static_cast<unsigned long long>(offset64), static_cast<unsigned long long>(size64),
                      static_cast<long long>(zip64At));
    else {
        place.size = size64;
        place.offset = offset64;
        place.end = zip64At;
    }
    return true;
}

// Reads the end record at best, and the zip64 end record where a locator
// leads to one, into place. False, with the reason, when the archive is
// damaged.
bool readEndRecords(const ZipArchiveFile& file, int64_t best, const char* archive, DirectoryPlace& place) {
    uint8_t end[kEndRecordSize];
    if (file.readAt(best, end, sizeof end) != sizeof end)
        return failWith(FailureKind::ReadError, "ZIP: %s: cannot read the end-of-directory record", archive);
    place.size = readLe32(end + 12);
    place.offset = readLe32(end + 16);
    place.end = best;
    const bool classicFull = place.size == 0xFFFFFFFF || place.offset == 0xFFFFFFFF;

    char problem[200] = "";
    if (readZip64EndRecord(file, best, place, problem)) {
        // An archive that needs its zip64 record is damaged without a sound
        // one; one whose classic record holds the real values is read
        // through those.
        if (problem[0] && classicFull) return failWith(FailureKind::Damaged, "ZIP: %s: %s", archive, problem);
    } else if (classicFull && place.offset > uint64_t(best)) {
        return failWith(FailureKind::Damaged,
                        "ZIP: %s: the directory offset is 0xFFFFFFFF, for a zip64 end record, and no zip64 "
                        "locator precedes the end record",
                        archive);
    }
    // The directory lies before the records after it; an offset past them
    // (past the end of the file) is damage.
    if (place.offset > uint64_t(place.end))
        return failWith(FailureKind::Damaged,
                        "ZIP: %s: the directory offset %lld lies past the end-of-directory record", archive,
                        static_cast<long long>(place.offset));
    return true;
}

// Where the first directory record really lies. When no directory record
// lies at the offset given, the archive may have bytes in front of it (a
// self-extractor's stub): its directory ends where the end records begin, so
// it starts its size before them, and every offset is shifted by the
// difference. The shift is taken when a directory record is there and its
// entry's local header is where the shifted offset puts it.
void findDirectoryStart(const ZipArchiveFile& file, DirectoryPlace& place) {
    int64_t directory = static_cast<int64_t>(place.offset);
    place.start = directory;
    place.shift = 0;
    if (directory == place.end || signatureAt(file, directory) == kCentralSignature ||
        place.size > uint64_t(place.end) || place.end - static_cast<int64_t>(place.size) <= directory)
        return;
    const int64_t moved = place.end - static_cast<int64_t>(place.size);
    uint8_t first[kCentralRecordSize];
    if (place.size == 0) {  // an empty directory
        place.start = moved;
    } else if (file.readAt(moved, first, sizeof first) == sizeof first && readLe32(first) == kCentralSignature) {
        const int64_t by = moved - directory;
        const uint32_t local = readLe32(first + 42);
        // A zip64 offset (0xFFFFFFFF) is not checked here.
        if (local == 0xFFFFFFFF || signatureAt(file, int64_t(local) + by) == kLocalSignature) {
            place.start = moved;
            place.shift = by;
        }
    }
}

// Takes the values a record holds as 0xFFFFFFFF from its zip64 extra field,
// which holds them in this order: the size, the compressed size, the offset.
// False, with the reason, when the record's extra field is cut off; a missing
// or short field is the entry's own problem (it is refused when asked for).
bool readZip64Values(Cursor& cursor, size_t extraLength, const char* archive, unsigned long number,
                     std::vector<uint8_t>& extra, ZipEntry& entry) {
    uint64_t* const wide[] = {&entry.size, &entry.compressedSize, &entry.localOffset};
    size_t needed = 0;
    for (uint64_t* v : wide)
        if (*v == 0xFFFFFFFF) needed += 8;
    if (needed == 0) return true;
    extra.resize(extraLength);
    if (cursor.read(extra.data(), extraLength) < extraLength)
        return failWith(FailureKind::Damaged, "ZIP: %s: directory record %lu is cut off in its extra field", archive,
                        number);
    size_t fieldLength = 0;
    const uint8_t* value = findExtraField(extra.data(), extraLength, kZip64ExtraId, 0, &fieldLength);
    if (!value) {
        entry.zip64Problem = "its size or offset is 0xFFFFFFFF and its record has no zip64 extra field";
    } else if (fieldLength < needed) {
        entry.zip64Problem = "its zip64 extra field is too short for the values it must hold";
    } else {
        for (uint64_t* v : wide)
            if (*v == 0xFFFFFFFF) {
                *v = readLe64(value);
                value += 8;
            }
    }
    return true;
}

// Reads the name, sizes and offset of the directory record whose fixed part
// the cursor has just read into entry.header, and sets next to where the
// record ends. False, with the reason, when the record is cut off or runs past
// the end of the file. Records are counted from 1 in the reasons.
bool readCentralRecord(Cursor& cursor, int64_t fileSize, const char* archive, unsigned long number,
                       std::vector<uint8_t>& extra, ZipEntry& entry, int64_t& next) {
    const uint8_t* const record = entry.header;
    // A name may be as long as its 16-bit length allows; it is allocated
    // only once the file is known to hold it.
    const size_t nameLength = readLe16(record + 28);
    const size_t extraLength = readLe16(record + 30);
    if (cursor.getPosition() + static_cast<int64_t>(nameLength) > fileSize)
        return failWith(FailureKind::Damaged, "ZIP: %s: directory record %lu is cut off in its name", archive, number);
    entry.name.resize(nameLength);
    if (cursor.read(&entry.name[0], nameLength) < nameLength)
        return failWith(FailureKind::Damaged, "ZIP: %s: directory record %lu is cut off in its name", archive, number);
    entry.name = asciiLower(std::move(entry.name));
    next = cursor.getPosition() + static_cast<int64_t>(extraLength) + readLe16(record + 32);
    if (next > fileSize)
        return failWith(FailureKind::Damaged, "ZIP: %s: directory record %lu runs past the end of the file", archive,
                        number);
    entry.compressedSize = readLe32(record + 20);
    entry.size = readLe32(record + 24);
    entry.localOffset = readLe32(record + 42);
    return readZip64Values(cursor, extraLength, archive, number, extra, entry);
}

// Reads every directory record from place.start on into entries, up to the
// records after the directory or the end of the file. False, with the
// reason, when a record is damaged (the entries before it are kept).
bool readDirectory(const ZipArchiveFile& file, const DirectoryPlace& place, const char* archive,
                   std::vector<ZipEntry>& entries) {
    const int64_t fileSize = file.getSize();
    Cursor cursor(file, place.start);
    std::vector<uint8_t> extra;
    for (;;) {
        ZipEntry entry;
        if (cursor.read(entry.header, kCentralRecordSize) < kCentralRecordSize) return true;  // directory complete
        const uint32_t signature = readLe32(entry.header);
        if (signature == kEndSignature || signature == kZip64EndSignature) return true;
        const unsigned long number = static_cast<unsigned long>(entries.size() + 1);
        if (signature != kCentralSignature) {
            const long long at = static_cast<long long>(cursor.getPosition() - kCentralRecordSize);
            if (number == 1)
                return failWith(FailureKind::Damaged,
                                "ZIP: %s: no directory record at offset %lld, where the end-of-directory record "
                                "puts it",
                                archive, at);
            return failWith(FailureKind::Damaged, "ZIP: %s: directory record %lu at offset %lld has a bad signature",
                            archive, number, at);
        }
        int64_t next = 0;
        if (!readCentralRecord(cursor, fileSize, archive, number, extra, entry, next)) return false;
        // The shift, kept from overflowing: an offset past the file is
        // refused when the entry is read.
        entry.localOffset =
            entry.localOffset <= uint64_t(fileSize) ? entry.localOffset + uint64_t(place.shift) : uint64_t(INT64_MAX);
        cursor.skipTo(next);
        entries.push_back(std::move(entry));
    }
}

}  // namespace

ZipFileSystem::ZipFileSystem(const std::string& path) : archivePath(path) {
    ZipArchiveFile file(archivePath);
    if (!file.isOpen()) {  // failed stays set; nothing printed
        setFailure(file.getProblemKind(), "ZIP: %s %s", archivePath.c_str(), file.getProblem().c_str());
        return;
    }
    failed = false;
    scanDirectory(file);
    std::printf("Added zip source: %s\n", archivePath.c_str());
}

void ZipFileSystem::scanDirectory(const ZipArchiveFile& file) {
    const int64_t best = findEndRecord(file);
    if (best < 0) {
        // Not a ZIP archive, or no end record: a valid, empty source. The
        // reason says why it serves nothing.
        setFailure(FailureKind::Damaged, "ZIP: %s: no end-of-directory record", archivePath.c_str());
        return;
    }
    DirectoryPlace place;
    if (!readEndRecords(file, best, archivePath.c_str(), place)) {
        failed = true;
        return;
    }
    findDirectoryStart(file, place);
    if (!readDirectory(file, place, archivePath.c_str(), entries)) failed = true;
}

DataBuffer* ZipFileSystem::openFile(const std::string& name) {
    const std::string wanted = asciiLower(foldSlashes(name));
    // A stored name may use backslashes too (some Windows archivers write
    // them): either slash matches either.
    auto matches = [&wanted](const std::string& stored) {
        if (stored.size() != wanted.size()) return false;
        for (size_t i = 0; i < stored.size(); ++i) {
            if (foldSlash(stored[i]) != wanted[i]) return false;
        }
        return true;
    };
    for (const ZipEntry& entry : entries)
        if (matches(entry.name)) return extractEntry(entry, name);
    return nullptr;
}

namespace {

// The entry a refusal speaks of.
struct EntryRefusal {
    const char* entry;
    const char* archive;
    bool encrypted;

    // Refuses the entry for what, of the given kind, or for what lies behind
    // it: encryption (Unsupported), when its data is not what the record says.
    // Always false.
    bool operator()(const char* what, bool aboutData = true, FailureKind kind = FailureKind::Damaged) const {
        if (encrypted && aboutData)
            setFailure(FailureKind::Unsupported, "ZIP: %s in %s is encrypted, which is not read", entry, archive);
        else
            setFailure(kind, "ZIP: %s in %s: %s", entry, archive, what);
        return false;
    }
};

// What the directory record alone decides: the entry's zip64 values, its size
// against the budget (which also keeps it a signed 32-bit buffer length), its
// method, and sizes that the method cannot give. False, with the reason.
bool checkEntryRecord(const ZipEntry& zipEntry, uint16_t method, const EntryRefusal& refuse) {
    if (zipEntry.zip64Problem) return refuse(zipEntry.zip64Problem, false);
    const uint64_t compressedSize = zipEntry.compressedSize, size = zipEntry.size;
    if (size > uint64_t(kMaxEntryBytes))
        return failWith(FailureKind::OverLimit, "ZIP: %s in %s is %s, over the %lld GiB entry limit", refuse.entry,
                        refuse.archive, describeSize(size).c_str(), static_cast<long long>(kMaxEntryBytes >> 30));
    if (method != 0 && method != 8) {
        if (const char* known = methodName(method))
            return failWith(FailureKind::Unsupported, "ZIP: %s in %s uses method %u (%s), which is not read",
                            refuse.entry, refuse.archive, method, known);
        return failWith(FailureKind::Unsupported, "ZIP: %s in %s uses method %u, which is not read", refuse.entry,
                        refuse.archive, method);
    }
    // A stored entry is exactly its bytes; anything longer or shorter is not
    // the entry (traditionally encrypted ones, for instance).
    char what[160];
    if (method == 0 && compressedSize != size) {
        std::snprintf(what, sizeof what, "stored, but its compressed size (%llu) is not its size (%llu)",
                      static_cast<unsigned long long>(compressedSize), static_cast<unsigned long long>(size));
        return refuse(what);
    }
    if (method == 8 && compressedSize < (uint64_t(1) << 40) && size > compressedSize * kMaxDeflateRatio) {
        std::snprintf(what, sizeof what, "%llu bytes declared from %llu deflated bytes, more than deflate can give",
                      static_cast<unsigned long long>(size), static_cast<unsigned long long>(compressedSize));
        return refuse(what, true, FailureKind::OverLimit);
    }
    return true;
}

// A local header whose sizes are 0xFFFFFFFF (and not left to a data
// descriptor after the data) holds both in its zip64 extra field: they must
// be the directory record's. False, with the reason, when they are not.
bool checkLocalZip64Sizes(const ZipArchiveFile& file, const uint8_t* local, int64_t dataStart, const ZipEntry& zipEntry,
                          const EntryRefusal& refuse) {
    if ((readLe16(local + 6) & 8) != 0 || (readLe32(local + 18) != 0xFFFFFFFF && readLe32(local + 22) != 0xFFFFFFFF))
        return true;
    const size_t extraLength = readLe16(local + 28);
    std::vector<uint8_t> extra(extraLength);
    if (file.readAt(dataStart - int64_t(extraLength), extra.data(), extraLength) != extraLength)
        return refuse("its local header cannot be read whole", false, FailureKind::ReadError);
    size_t fieldLength = 0;
    const uint8_t* sizes = findExtraField(extra.data(), extraLength, kZip64ExtraId, 16, &fieldLength);
    if (!sizes)
        return refuse("its local header's sizes are 0xFFFFFFFF and it has no zip64 extra field with them", false);
    const uint64_t localSize = readLe64(sizes), localCompressed = readLe64(sizes + 8);
    if (localSize == zipEntry.size && localCompressed == zipEntry.compressedSize) return true;
    char what[160];
    std::snprintf(what, sizeof what,
                  "its local header's zip64 sizes (%llu, %llu compressed) are not its directory record's "
                  "(%llu, %llu compressed)",
                  static_cast<unsigned long long>(localSize), static_cast<unsigned long long>(localCompressed),
                  static_cast<unsigned long long>(zipEntry.size),
                  static_cast<unsigned long long>(zipEntry.compressedSize));
    return refuse(what, false);
}

// Finds the entry's data through its local header: sets dataStart to where
// its compressed bytes begin. False, with the reason, for a local header that
// is missing, cut off or at odds with the record, and for data that runs past
// the end of the archive.
bool findEntryData(const ZipArchiveFile& file, const ZipEntry& zipEntry, const EntryRefusal& refuse,
                   int64_t& dataStart) {
    const int64_t fileSize = file.getSize();
    const uint64_t localOffset = zipEntry.localOffset;
    char what[160];
    uint8_t local[kLocalHeaderSize];
    if (localOffset > uint64_t(fileSize) || int64_t(localOffset) + kLocalHeaderSize > fileSize ||
        file.readAt(int64_t(localOffset), local, sizeof local) != sizeof local) {
        std::snprintf(what, sizeof what, "the local header at offset %lld runs past the end of the archive",
                      static_cast<long long>(std::min<uint64_t>(localOffset, INT64_MAX)));
        return refuse(what, false);
    }
    if (readLe32(local) != kLocalSignature) {
        std::snprintf(what, sizeof what, "no local header at offset %lld", static_cast<long long>(localOffset));
        return refuse(what, false);
    }
    dataStart = int64_t(localOffset) + kLocalHeaderSize + readLe16(local + 26) + readLe16(local + 28);
    // The compressed data must lie inside the archive.
    if (dataStart > fileSize || zipEntry.compressedSize > uint64_t(fileSize - dataStart))
        return refuse("its data runs past the end of the archive");
    return checkLocalZip64Sizes(file, local, dataStart, zipEntry, refuse);
}

// How the entry's bytes came out: their CRC-32, and when they are not the
// entry, why (what, of kind), or that memory ran out.
struct EntryBytes {
    bool ok = false;
    bool memory = false;  // zlib or its input slice had no memory
    uint32_t sum = 0;
    char what[160] = "";
    FailureKind kind = FailureKind::Damaged;  // ReadError when the archive's bytes could not be read
};

// A stored entry: its bytes as they lie.
void readStored(const ZipArchiveFile& file, int64_t dataStart, uint64_t size, uint8_t* block, EntryBytes& out) {
    out.ok = file.readAt(dataStart, block, size_t(size)) == size;
    if (out.ok) {
        out.sum = crc32Update(out.sum, block, size_t(size));
    } else {
        std::snprintf(out.what, sizeof out.what, "its data cannot be read whole");
        out.kind = FailureKind::ReadError;
    }
}

// A deflated entry, inflated into block (size + 1 bytes). The entry is its
// stream whole and nothing else: the stream must end, after exactly size
// bytes of output, on the last of its compressed bytes. Inflate may write one
// byte past the declared size (into the place of the closing zero), and a
// byte there means that the stream runs on past the size.
void inflateEntry(const ZipArchiveFile& file, int64_t dataStart, uint64_t compressedSize, uint64_t size, uint8_t* block,
                  EntryBytes& out) {
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[kInflateSlice]);
    if (!input || inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        out.memory = true;
        return;
    }
    ScopeExit endStream([&] { inflateEnd(&stream); });
    stream.next_out = block;
    stream.avail_out = static_cast<uInt>(size + 1);
    int last = Z_OK;
    uint64_t remaining = compressedSize;
    int64_t readAt = dataStart;
    bool readFailed = false;
    while (remaining > 0) {
        const uint32_t slice = remaining < kInflateSlice ? uint32_t(remaining) : kInflateSlice;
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
        out.sum = crc32Update(out.sum, produced, static_cast<size_t>(stream.next_out - produced));
        // These end the stream for good: every further call would return the
        // same. No room left means output past the size.
        if (last == Z_STREAM_END || last == Z_DATA_ERROR || last == Z_MEM_ERROR || last == Z_STREAM_ERROR ||
            stream.avail_out == 0)
            break;
    }
    const uint64_t given = size + 1 - stream.avail_out;
    const uint64_t unused = remaining + stream.avail_in;
    char* const what = out.what;
    const size_t room = sizeof out.what;
    if (readFailed) out.kind = FailureKind::ReadError;
    if (readFailed)
        std::snprintf(what, room, "its data cannot be read whole");
    else if (last == Z_DATA_ERROR)
        std::snprintf(what, room, "damaged deflate data (%s)", stream.msg ? stream.msg : "zlib");
    else if (last == Z_MEM_ERROR)
        out.memory = true;
    else if (last == Z_STREAM_ERROR)
        std::snprintf(what, room, "zlib refused the stream");
    else if (given > size)
        std::snprintf(what, room, "its deflate data does not end within its size of %llu bytes",
                      static_cast<unsigned long long>(size));
    else if (last != Z_STREAM_END)
        std::snprintf(what, room, "its deflate data is cut off: no end of the stream in its %llu compressed bytes",
                      static_cast<unsigned long long>(compressedSize));
    else if (given < size)
        std::snprintf(what, room, "inflates to %llu bytes, short of its size of %llu",
                      static_cast<unsigned long long>(given), static_cast<unsigned long long>(size));
    else if (unused > 0)
        std::snprintf(what, room, "its deflate stream ends %llu bytes before its compressed size of %llu",
                      static_cast<unsigned long long>(unused), static_cast<unsigned long long>(compressedSize));
    else
        out.ok = true;
}

}  // namespace

DataBuffer* ZipFileSystem::extractEntry(const ZipEntry& zipEntry, const std::string& name) const {
    const uint8_t* const record = zipEntry.header;
    const uint16_t method = readLe16(record + 10);
    const uint64_t size = zipEntry.size;
    const char* const entry = name.c_str();
    const char* const archive = archivePath.c_str();
    const EntryRefusal refuse{entry, archive, (readLe16(record + 8) & 1) != 0};
    if (!checkEntryRecord(zipEntry, method, refuse)) return nullptr;

    ZipArchiveFile file(archivePath);
    if (!file.isOpen())
        return failWith(file.getProblemKind(), "ZIP: %s %s", archive, file.getProblem().c_str()), nullptr;
    int64_t dataStart = 0;
    if (!findEntryData(file, zipEntry, refuse, dataStart)) return nullptr;

    // One block of size + 1 bytes; the last is a zero that the length does not
    // count. Every other byte is written below, or the block is not handed out.
    // A large block gets huge pages: its first touch costs less than
    // inflating into it.
    auto* block = static_cast<uint8_t*>(allocateBlock(size_t(size) + 1));
    if (!block)
        return failWith(FailureKind::OutOfMemory, "ZIP: no memory for the %llu bytes of %s in %s",
                        static_cast<unsigned long long>(size), entry, archive),
               nullptr;
    ScopeExit releaseBlock([block] { std::free(block); });
    EntryBytes bytes;
    if (method == 0)
        readStored(file, dataStart, size, block, bytes);
    else
        inflateEntry(file, dataStart, zipEntry.compressedSize, size, block, bytes);
    block[size] = 0;
    // What is handed out must be the entry: all of its declared bytes, with the
    // CRC-32 of its directory record.
    if (bytes.ok && bytes.sum != readLe32(record + 16)) {
        bytes.ok = false;
        std::snprintf(bytes.what, sizeof bytes.what, "CRC mismatch");
    }
    if (!bytes.ok) {
        if (bytes.memory)
            return failWith(FailureKind::OutOfMemory, "ZIP: no memory to inflate %s in %s", entry, archive), nullptr;
        if (!bytes.what[0]) std::snprintf(bytes.what, sizeof bytes.what, "its data is not the entry");
        return refuse(bytes.what, true, bytes.kind), nullptr;
    }
    releaseBlock.dismiss();
    return new DataBuffer(block, static_cast<int>(size));
}

bool addZipSource(const char* path) { return addSource(new ZipFileSystem(path ? path : "")); }

}  // namespace dusk
