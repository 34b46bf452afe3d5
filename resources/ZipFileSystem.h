#pragma once
// ZipFileSystem: a source that serves the files stored in a ZIP archive.
//
// The central directory is read once, at construction; each request reopens
// the archive and reads the entry on demand (stored entries are copied,
// deflated ones inflated). Names match without regard to ASCII letter case and
// with either kind of slash. Every entry served is checked against the sizes
// and CRC-32 of its directory record; anything else is refused with null.
//
// The variants read: the classic layout and zip64 (the zip64 end record found
// through its locator, zip64 extra fields in directory records), names of any
// length the format holds, and bytes in front of the archive (a
// self-extractor's stub: every offset is shifted by where the directory really
// lies). A deflated entry is served only when its stream ends exactly at its
// compressed size, having given exactly its size.
//
// Every refusal leaves a reason in lastFailureReason() (core/FailureReason.h),
// "ZIP: " and the cause: "ZIP: a.png in textures.zip: CRC mismatch". So does an
// archive that is not a valid source, and one with no end-of-directory record
// (valid, but it serves nothing). A name the archive lacks sets none.

#include <cstdint>
#include <string>
#include <vector>

#include "resources/FileSystem.h"

namespace dusk {

class ZipArchiveFile;

class ZipFileSystem : public FileSystem {
public:
    struct ZipEntry {
        // As stored, ASCII capitals lower-cased; separators as stored.
        std::string name;
        // The entry's central-directory record, exactly as read.
        uint8_t header[46];
        // The sizes and the local header's offset: the record's, or those of
        // its zip64 extra field where the record holds 0xFFFFFFFF. The offset
        // is where the local header lies in the file: the length of any bytes
        // in front of the archive (a self-extractor's stub) is added to it.
        uint64_t compressedSize = 0;
        uint64_t size = 0;
        uint64_t localOffset = 0;
        // Why the record's zip64 values could not be taken (the entry is then
        // refused with it), or null.
        const char* zip64Problem = nullptr;
    };

    // Opens and scans the archive, then prints "Added zip source: PATH" on
    // standard output (also when the directory turns out to be damaged). An
    // archive that cannot be opened prints nothing and is not valid.
    explicit ZipFileSystem(const std::string& path);

    bool isValid() const override { return !failed; }
    // The entry's bytes, followed by one zero byte that the length does not
    // count; null when no entry matches or the entry cannot be read whole.
    DataBuffer* openFile(const std::string& name) override;

    const std::string& getArchivePath() const { return archivePath; }
    const std::vector<ZipEntry>& getEntries() const { return entries; }

private:
    void scanDirectory(const ZipArchiveFile& file);
    // name: as asked for, for the failure reason.
    DataBuffer* extractEntry(const ZipEntry& entry, const std::string& name) const;

    std::string archivePath;
    std::vector<ZipEntry> entries;
    bool failed = true;
};

// addSource(new ZipFileSystem(path)).
bool addZipSource(const char* path);

}  // namespace dusk
