#pragma once
// The inputs the benchmarks decode, made at run time and kept in memory (and,
// for the jobs that read files, in a scratch folder).
//
// The pictures are square crops of one camera photograph from Debian's
// plasma-workspace-wallpapers package (a 2560 x 1600 JPEG), at four sides: the
// largest, and a half, a quarter and an eighth of it. A crop larger than the
// photograph holds it whole and its mirror images past its edges. The
// photograph has no alpha channel: where a format needs one, alpha is the
// photograph's luma. Every file is written from those pixels by the writers
// here (BMP, TGA, DDS, ZIP) or by libjpeg and libpng. Files of the package are
// also decoded as shipped: the JPEG photograph itself and two 5120 x 2880 PNG
// pictures (RGB and RGBA renders).
//
// Without the package the pictures are synthetic (smooth gradients, noise and
// flat shapes), and the files as shipped are left out. DUSK_BENCH_PHOTO names
// another JPEG photograph to crop.
//
// The largest side is 4096 unless DUSK_BENCH_SIDE says otherwise; the ZIP
// entry holds 64 MiB unless DUSK_BENCH_ZIP_MIB says otherwise (small values
// make a quick smoke run). Everything is deterministic: the same settings give
// the same bytes on every run.

#include <cstdint>
#include <string>
#include <vector>

namespace dusk::bench {

using Bytes = std::vector<uint8_t>;

// The largest side, the four sides (smallest first), and the ZIP entry's size.
int pictureSide();
const std::vector<int>& pictureSides();
int zipEntryMib();
// What the process holds in the rows that measure a start-up in a large
// process, in MiB: DUSK_BENCH_HELD_MIB, or 2048 at the largest side of 4096
// and in proportion to a smaller one (128 at the smoke run's 256).
int heldMib();

// Whether the pictures come from the photograph, and a line that says where
// they come from.
bool photographic();
const std::string& inputsDescription();

// The picture of side x side as packed rows, top row first, 3 or 4 bytes a
// pixel (red, green, blue, alpha).
const Bytes& pictureRgb(int side);
const Bytes& pictureRgba(int side);
// The height map: the largest picture's luma, side x side bytes, row 0 first.
const Bytes& heightMap();

// Whole files of the picture of side x side, in memory.
const Bytes& bmp24File(int side);
const Bytes& bmp32File(int side);
// The picture quantised to a 3-3-2 palette, run-length coded.
const Bytes& bmpRle8File(int side);
// What the RLE8 file decodes to: 3 bytes a pixel, bottom row first.
const Bytes& bmpRle8Texels(int side);
const Bytes& tga32RleFile(int side);
const Bytes& pngRgbFile(int side);
const Bytes& pngRgbaFile(int side);
// Quality 90, 4:2:0.
const Bytes& jpegFile(int side, bool progressive);
const Bytes& ddsDxt1File(int side);
// The DXT1 level chain of ddsDxt1File(side).
const Bytes& ddsPayload(int side);

// Files of the package decoded as they are shipped; empty paths without it.
const std::string& shippedJpegPath();
struct ShippedFile {
    std::string job;  // the job it is timed as
    std::string path;
};
// The PNG pictures that are installed.
const std::vector<ShippedFile>& shippedPngs();
// A whole file's bytes (empty when it cannot be read).
Bytes readFileBytes(const std::string& path);

// Files on disk, in a scratch folder removed at exit: the largest 24-bit BMP
// (a large plain file) and the ZIP archive with its one deflated entry.
const std::string& bmp24Path();
const std::string& zipPath();
// The entry's name in the archive and its bytes: the largest picture's RGBA
// texels, repeated up to the entry's size.
const char* zipEntryName();
const Bytes& zipEntryBytes();
// The raw deflate stream of the entry (what the archive stores for it).
const Bytes& zipEntryDeflated();

// Writes bytes to a file of that name in the scratch folder; its path.
std::string scratchFile(const std::string& name, const Bytes& bytes);
// A raw deflate stream of bytes (zlib level 6, no header), as a ZIP stores it.
Bytes rawDeflate(const Bytes& bytes);
// Appends a little-endian 16- or 32-bit number.
void putLe16(Bytes& out, uint32_t v);
void putLe32(Bytes& out, uint32_t v);

}  // namespace dusk::bench
