#pragma once
// Writing ZIP archives for tests: each entry's local header and data, the
// central directory and the end record, every field of each record set as
// the test needs it. The defaults are the fields a common writer sets for a
// small file (version 2.0 on Unix, mode 0600, 1980-01-01 00:00), so that an
// archive of storedEntry and deflatedEntry is what such a writer would write.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/ByteWriter.h"

namespace dusk::test {

inline uint32_t crc32Of(const std::string& bytes) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// Raw deflate data (no zlib header or trailer), as ZIP entries hold it:
// a 32 KiB window and zlib's default memory level.
inline std::string rawDeflate(const std::string& raw, int level = Z_DEFAULT_COMPRESSION) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(raw.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A deflate block of stored bytes (at most 65535 of them), final or not.
inline std::string storedDeflateBlock(const std::string& bytes, bool final) {
    std::string s(1, char(final ? 1 : 0));
    putLe16(s, unsigned(bytes.size()));
    putLe16(s, unsigned(bytes.size()) ^ 0xFFFF);
    return s + bytes;
}

struct ZipEntry {
    std::string name;
    std::string data;  // what follows the local header: the compressed bytes
    uint32_t crc = 0;
    uint32_t size = 0;  // uncompressed
    unsigned method = 0;
    unsigned flags = 0;
    unsigned versionMadeBy = 0x0314;  // 2.0, Unix
    unsigned versionNeeded = 20;
    unsigned time = 0, date = 0x0021;  // DOS time and date: 1980-01-01 00:00
    uint32_t externalAttributes = 0600u << 16;
    std::string extra;    // in the local header and the directory record
    std::string comment;  // in the directory record
};

inline ZipEntry storedEntry(const std::string& name, const std::string& bytes) {
    ZipEntry e;
    e.name = name;
    e.data = bytes;
    e.crc = crc32Of(bytes);
    e.size = uint32_t(bytes.size());
    return e;
}

inline ZipEntry deflatedEntry(const std::string& name, const std::string& bytes, int level = Z_DEFAULT_COMPRESSION) {
    ZipEntry e = storedEntry(name, bytes);
    e.data = rawDeflate(bytes, level);
    e.method = 8;
    return e;
}

// A folder: no data, mode drwxrwxr-x and the DOS directory bit.
inline ZipEntry directoryEntry(const std::string& name) {
    ZipEntry e = storedEntry(name, "");
    e.externalAttributes = (040775u << 16) | 0x10;
    return e;
}

// The fields a local header and its directory record share, from the
// version needed to the extra field's length.
inline void putZipEntryFields(std::string& s, const ZipEntry& e) {
    putLe16(s, e.versionNeeded);
    putLe16(s, e.flags);
    putLe16(s, e.method);
    putLe16(s, e.time);
    putLe16(s, e.date);
    putLe32(s, e.crc);
    putLe32(s, uint32_t(e.data.size()));
    putLe32(s, e.size);
    putLe16(s, unsigned(e.name.size()));
    putLe16(s, unsigned(e.extra.size()));
}

// The whole archive: the entries in order, then the directory and the end
// record with the archive's comment.
inline std::string zipArchive(const std::vector<ZipEntry>& entries, const std::string& comment = "") {
    std::string out, directory;
    for (const ZipEntry& e : entries) {
        const uint32_t offset = uint32_t(out.size());
        putLe32(out, 0x04034b50);
        putZipEntryFields(out, e);
        out += e.name + e.extra + e.data;

        putLe32(directory, 0x02014b50);
        putLe16(directory, e.versionMadeBy);
        putZipEntryFields(directory, e);
        putLe16(directory, unsigned(e.comment.size()));
        putLe16(directory, 0);  // disk
        putLe16(directory, 0);  // internal attributes
        putLe32(directory, e.externalAttributes);
        putLe32(directory, offset);
        directory += e.name + e.extra + e.comment;
    }
    const uint32_t directoryAt = uint32_t(out.size());
    out += directory;
    putLe32(out, 0x06054b50);
    putLe16(out, 0);  // this disk
    putLe16(out, 0);  // the directory's disk
    putLe16(out, unsigned(entries.size()));
    putLe16(out, unsigned(entries.size()));
    putLe32(out, uint32_t(directory.size()));
    putLe32(out, directoryAt);
    putLe16(out, unsigned(comment.size()));
    return out + comment;
}

}  // namespace dusk::test
