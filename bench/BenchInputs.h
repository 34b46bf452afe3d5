#pragma once
// The inputs the benchmarks decode, made at run time and kept in memory (and,
// for the jobs that read files, in a scratch folder): a photo-like picture of
// side x side pixels written in each format, a ZIP archive with one large
// deflated entry, and a height map. Everything is deterministic: the same side
// gives the same bytes on every run.
//
// The side is 4096 unless DUSK_BENCH_SIDE says otherwise; the ZIP entry holds
// 64 MiB unless DUSK_BENCH_ZIP_MIB says otherwise (small values make a quick
// smoke run).

#include <cstdint>
#include <string>
#include <vector>

namespace dusk::bench {

using Bytes = std::vector<uint8_t>;

// The side of the pictures and of the height map, and the ZIP entry's size.
int pictureSide();
int zipEntryMib();

// The picture as packed rows, top row first, 3 or 4 bytes a pixel (red, green,
// blue, alpha).
const Bytes& pictureRgb();
const Bytes& pictureRgba();
// The height map: side x side bytes, row 0 first.
const Bytes& heightMap();

// Whole files, in memory.
const Bytes& bmp24File();
const Bytes& bmpRle8File();
// What the RLE8 file decodes to: 3 bytes a pixel, bottom row first.
const Bytes& bmpRle8Texels();
const Bytes& tga32RleFile();
const Bytes& pngRgbFile();
const Bytes& pngRgbaFile();
const Bytes& jpegBaselineFile();
const Bytes& jpegProgressiveFile();
const Bytes& ddsDxt1File();
// Where the DXT1 level chain starts in ddsDxt1File() and how many bytes it has.
size_t ddsPayloadOffset();
size_t ddsPayloadSize();

// Files on disk, in a scratch folder removed at exit: the 24-bit BMP (a large
// plain file) and the ZIP archive with its one deflated entry.
const std::string& bmp24Path();
const std::string& zipPath();
// The entry's name in the archive and its bytes.
const char* zipEntryName();
const Bytes& zipEntryBytes();
// The raw deflate stream of the entry (what the archive stores for it).
const Bytes& zipEntryDeflated();

}  // namespace dusk::bench
