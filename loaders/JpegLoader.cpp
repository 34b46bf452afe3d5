#include "loaders/JpegLoader.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

// jpeglib.h expects the standard headers above (size_t, FILE) before it.
#include <jerror.h>
#include <jpeglib.h>

#include "core/ConsoleMessages.h"
#include "resources/DataBuffer.h"
#include "core/internal/Blocks.h"
#include "core/internal/FailureText.h"
#include "core/Limits.h"
#include "core/internal/ScopeExit.h"
#include "texture/Texture.h"

namespace dusk {

namespace {

// libjpeg's standard error manager, with error_exit replaced by a jump back
// into load() that keeps libjpeg's words as the reason (unless the loader
// gave a reason of its own first).
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf recovery;
    bool reasonGiven;
};

// The kind of a refusal in libjpeg's words: the features it does not
// implement, its own size limits and its memory; every other error is about
// data that does not hold together. A height of 0 ("Empty JPEG image (DNL not
// supported)") is taken for damage: the files that have one are broken ones.
FailureKind kindOfLibjpegError(int code) {
    switch (code) {
        case JERR_ARITH_NOTIMPL:
        case JERR_BAD_PRECISION:
        case JERR_CCIR601_NOTIMPL:
        case JERR_CONVERSION_NOTIMPL:
        case JERR_FRACT_SAMPLE_NOTIMPL:
        case JERR_NOTIMPL:
        case JERR_NOT_COMPILED:
        case JERR_SOF_UNSUPPORTED: return FailureKind::Unsupported;
        case JERR_IMAGE_TOO_BIG:
        case JERR_WIDTH_OVERFLOW:
        case JERR_NO_BACKING_STORE:  // its working memory past kMaxJpegDecoderMemory
            return FailureKind::OverLimit;
        case JERR_OUT_OF_MEMORY: return FailureKind::OutOfMemory;
        default: return FailureKind::Damaged;
    }
}

[[noreturn]] void errorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (!err->reasonGiven) {
        char message[JMSG_LENGTH_MAX];
        cinfo->err->format_message(cinfo, message);
        setFailure(kindOfLibjpegError(cinfo->err->msg_code), "JPEG: %s", message);
    }
    std::longjmp(err->recovery, 1);
}

// libjpeg's warnings, in the form of its own output_message, through
// printCodecLine (standard error unless a batch collects them, after the
// file's name). Its warning that the data ended early is the missing-data one.
void outputMessage(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, message);
    printCodecLine(cinfo->err->msg_code == JWRN_JPEG_EOF ? kCodecMissingData : kCodecWarning, "%s\n", message);
}

// Served when libjpeg asks for data past the end of the buffer: an end-of-image
// marker, so that a cut-off file ends like a complete one.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void initSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr cinfo) {
    // All of the file was handed over at the start: being asked for more means
    // the data ended early.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long numBytes) {
    if (numBytes <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    // A skip past the end stops at the end; the next read gets the marker.
    size_t n = static_cast<unsigned long>(numBytes) < src->bytes_in_buffer ? static_cast<size_t>(numBytes)
                                                                           : src->bytes_in_buffer;
    src->next_input_byte += n;
    src->bytes_in_buffer -= n;
}

void termSource(j_decompress_ptr) {}

// A file may hold any number of scans, and each one walks the whole image:
// past the budget's count (or its scans times texels) the file is refused
// rather than decoded for minutes.
void checkProgress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    const int64_t scans = d->input_scan_number;
    if (scans > kMaxJpegScans || scans * int64_t(d->image_width) * int64_t(d->image_height) > kMaxJpegScanTexels) {
        setFailure(FailureKind::OverLimit,
                   "JPEG: %lld scans of %ux%u are over the budget (at most %d scans, %lld scans times texels)",
                   static_cast<long long>(scans), unsigned(d->image_width), unsigned(d->image_height), kMaxJpegScans,
                   static_cast<long long>(kMaxJpegScanTexels));
        reinterpret_cast<ErrorManager*>(cinfo->err)->reasonGiven = true;
        ERREXIT(cinfo, JERR_BAD_PROGRESSION);
    }
}

// Creates the decompressor and hands it the data from the buffer's read
// position on, with the memory budget and the scan check in place.
void setUpDecompressor(jpeg_decompress_struct& cinfo, jpeg_source_mgr& source, jpeg_progress_mgr& progress,
                       DataBuffer& buffer) {
    jpeg_create_decompress(&cinfo);
    // Beyond this libjpeg fails cleanly instead of asking for more.
    cinfo.mem->max_memory_to_use = kMaxJpegDecoderMemory;
    progress = jpeg_progress_mgr();
    progress.progress_monitor = checkProgress;
    cinfo.progress = &progress;

    const int remaining = buffer.getLength() - buffer.getPosition();
    source.next_input_byte = buffer.currentPtr();
    source.bytes_in_buffer = remaining > 0 ? static_cast<size_t>(remaining) : 0;
    source.init_source = initSource;
    source.fill_input_buffer = fillInputBuffer;
    source.skip_input_data = skipInputData;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = termSource;
    cinfo.src = &source;
}

// Reads the header and chooses the output: RGB for every colour file, grey
// for grey ones; with fourBytes, red, green, blue and a fourth byte of 255
// for both (libjpeg writes those rows in the pass that makes RGB ones). False,
// with the reason, when the texture would have other components or be beyond
// the budget; checked before libjpeg sets up its own buffers for the picture.
// The budget is the three-component texture's either way, so that both
// decodes refuse the same files.
bool readHeaderAndChooseOutput(jpeg_decompress_struct& cinfo, ErrorManager& err, bool fourBytes) {
    jpeg_read_header(&cinfo, TRUE);
    // libjpeg turns no CMYK or YCCK file into RGB: it refuses them later in
    // its own words ("Unsupported color conversion request").
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        setFailure(FailureKind::Unsupported, "JPEG: %s pixels are not decoded",
                   cinfo.jpeg_color_space == JCS_CMYK ? "CMYK" : "YCCK");
        err.reasonGiven = true;
    }
    if (fourBytes)
        cinfo.out_color_space = JCS_EXT_RGBA;
    else if (cinfo.jpeg_color_space != JCS_GRAYSCALE)
        cinfo.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&cinfo);
    if (fourBytes ? cinfo.output_components != 4 : cinfo.output_components != 1 && cinfo.output_components != 3)
        return failWith(FailureKind::Unsupported, "JPEG: %d components are not decoded", cinfo.output_components);
    if (!imageWithinLimits(cinfo.output_width, cinfo.output_height, 3))
        return failWith(imageOverLimitsKind(cinfo.output_width, cinfo.output_height), "JPEG: %s",
                        describeImageOverLimits(cinfo.output_width, cinfo.output_height, 3).c_str());
    return true;
}

// Decodes every scanline into the texture's RGB rows, the first scanline
// (the top of the picture) into the last row. A file that ends early stops
// where libjpeg stops.
void decodeScanlines(jpeg_decompress_struct& cinfo, uint8_t* pixels) {
    const int width = static_cast<int>(cinfo.output_width);
    const int height = static_cast<int>(cinfo.output_height);
    const size_t stride = size_t(width) * size_t(cinfo.output_components == 4 ? 4 : 3);
    if (cinfo.output_components != 1) {
        // RGB scanlines are texture rows already: decode straight into them.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels + size_t(height - 1 - int(cinfo.output_scanline)) * stride;
            if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
        }
        return;
    }
    JSAMPARRAY line =
        (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, cinfo.output_width, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        uint8_t* dest = pixels + size_t(height - 1 - int(cinfo.output_scanline)) * stride;
        if (jpeg_read_scanlines(&cinfo, line, 1) != 1) break;
        const JSAMPLE* grey = line[0];
        // Four bytes at a time (the fourth is overwritten by the next
        // pixel); the last pixel gets its three.
        int x = 0;
        for (; x < width - 1; ++x, dest += 3) {
            uint32_t triple = uint32_t(grey[x]) * 0x010101u;
            std::memcpy(dest, &triple, 4);
        }
        dest[0] = dest[1] = dest[2] = grey[x];
    }
}

// The whole-picture coefficient arrays (progressive and multi-scan files)
// made by the loader instead of libjpeg while a block pool is in use on the
// thread: one block for all of them, from allocateBlock, so that it is made of
// huge pages and, in a batch, used again by the thread's next picture, where
// libjpeg would zero fresh small pages for every file. The arrays are all in
// memory, as libjpeg's are within its budget; arrays past half the budget go
// to libjpeg as before, so that its limit and words stay the same.
struct OwnArray {
    JDIMENSION blocksPerRow = 0, rows = 0, maxAccess = 0;
    boolean preZero = FALSE;
    JBLOCKARRAY rowPointers = nullptr;
    jvirt_barray_ptr libjpegs = nullptr;  // where the arrays went to libjpeg
};

constexpr size_t kRowAlignment = 64;

struct CoefficientArrays {
    static constexpr int kMax = 16;
    jpeg_memory_mgr original{};
    OwnArray arrays[kMax];
    int count = 0;
    void* block = nullptr;
};

CoefficientArrays& arraysOf(j_common_ptr cinfo) { return *static_cast<CoefficientArrays*>(cinfo->client_data); }

jvirt_barray_ptr requestArray(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow, JDIMENSION rows,
                              JDIMENSION maxAccess) {
    CoefficientArrays& own = arraysOf(cinfo);
    if (pool != JPOOL_IMAGE || own.count == CoefficientArrays::kMax)
        return own.original.request_virt_barray(cinfo, pool, preZero, blocksPerRow, rows, maxAccess);
    OwnArray& a = own.arrays[own.count++];
    a.blocksPerRow = blocksPerRow, a.rows = rows, a.maxAccess = maxAccess, a.preZero = preZero;
    return reinterpret_cast<jvirt_barray_ptr>(&a);
}

void realizeArrays(j_common_ptr cinfo) {
    CoefficientArrays& own = arraysOf(cinfo);
    size_t bytes = 0;
    bool fits = true;
    for (int i = 0; i < own.count && fits; ++i) {
        const OwnArray& a = own.arrays[i];
        const size_t row = size_t(a.blocksPerRow) * sizeof(JBLOCK);
        if (a.rows > 0 && row > (SIZE_MAX / 4) / a.rows) fits = false;
        bytes += size_t(a.rows) * (row + sizeof(JBLOCKROW));
        if (bytes > size_t(cinfo->mem->max_memory_to_use) / 2) fits = false;
    }
    // Room to start the rows on a 64-byte boundary: libjpeg's vector code
    // reads whole blocks at once from aligned places, as its own arrays give.
    bytes += kRowAlignment;
    if (fits && own.count > 0) own.block = allocateBlock(bytes);
    if (!own.block) {
        for (int i = 0; i < own.count; ++i) {
            OwnArray& a = own.arrays[i];
            a.libjpegs =
                own.original.request_virt_barray(cinfo, JPOOL_IMAGE, a.preZero, a.blocksPerRow, a.rows, a.maxAccess);
        }
    } else {
        // The row pointers first (they need the stricter alignment of the
        // two), then the rows, zeroed: libjpeg reads the coefficients of a
        // progressive file before every scan has added to them.
        uint8_t* at = static_cast<uint8_t*>(own.block);
        size_t rowCount = 0;
        for (int i = 0; i < own.count; ++i) rowCount += own.arrays[i].rows;
        auto* pointers = reinterpret_cast<JBLOCKROW*>(at);
        const uintptr_t first = reinterpret_cast<uintptr_t>(at) + rowCount * sizeof(JBLOCKROW);
        const size_t rowsAt =
            size_t(((first + kRowAlignment - 1) & ~uintptr_t(kRowAlignment - 1)) - reinterpret_cast<uintptr_t>(at));
        at += rowsAt;
        std::memset(at, 0, bytes - rowsAt);
        for (int i = 0; i < own.count; ++i) {
            OwnArray& a = own.arrays[i];
            a.rowPointers = pointers;
            for (JDIMENSION r = 0; r < a.rows; ++r, at += size_t(a.blocksPerRow) * sizeof(JBLOCK))
                *pointers++ = reinterpret_cast<JBLOCKROW>(at);
        }
    }
    own.original.realize_virt_arrays(cinfo);
}

JBLOCKARRAY accessArray(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION startRow, JDIMENSION rows,
                        boolean writable) {
    CoefficientArrays& own = arraysOf(cinfo);
    auto* a = reinterpret_cast<OwnArray*>(array);
    if (a < own.arrays || a >= own.arrays + own.count)
        return own.original.access_virt_barray(cinfo, array, startRow, rows, writable);
    if (a->libjpegs) return own.original.access_virt_barray(cinfo, a->libjpegs, startRow, rows, writable);
    if (!a->rowPointers || startRow > a->rows || rows > a->rows - startRow || rows > a->maxAccess)
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    return a->rowPointers + startRow;
}

// Puts the arrays' methods in place (in a batch only: a single load keeps
// libjpeg's own).
void useOwnArrays(jpeg_decompress_struct& cinfo, CoefficientArrays& own) {
    if (!blockPoolInUse()) return;
    own.original = *cinfo.mem;
    cinfo.client_data = &own;
    cinfo.mem->request_virt_barray = requestArray;
    cinfo.mem->realize_virt_arrays = realizeArrays;
    cinfo.mem->access_virt_barray = accessArray;
}

// The decode behind both of the loader's calls.
Texture* decodeJpeg(DataBuffer& buffer, bool fourBytes, int& pictureComponents) {
    jpeg_decompress_struct cinfo = {};
    ErrorManager err;
    jpeg_source_mgr source;
    jpeg_progress_mgr progress;
    // Set after the recovery point and read when control comes back to it;
    // released, with the decompressor, on every way out.
    Texture* volatile texture = nullptr;
    CoefficientArrays arrays;
    ScopeExit release([&] {
        jpeg_destroy_decompress(&cinfo);
        releaseBlock(arrays.block);
        delete texture;
    });

    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.output_message = outputMessage;
    err.reasonGiven = false;
    pictureComponents = 0;
    if (setjmp(err.recovery)) return nullptr;
    setUpDecompressor(cinfo, source, progress, buffer);
    useOwnArrays(cinfo, arrays);
    if (!readHeaderAndChooseOutput(cinfo, err, fourBytes)) return nullptr;

    jpeg_start_decompress(&cinfo);
    const int width = static_cast<int>(cinfo.output_width);
    const int height = static_cast<int>(cinfo.output_height);
    texture = new (std::nothrow) Texture(width, height, fourBytes ? 4 : 3);
    if (!texture || !texture->getData())
        return failWith(FailureKind::OutOfMemory, "JPEG: no memory for a %d x %d texture", width, height), nullptr;
    decodeScanlines(cinfo, texture->getData());
    jpeg_finish_decompress(&cinfo);
    pictureComponents = 3;
    Texture* const done = texture;
    texture = nullptr;
    return done;
}

}  // namespace

JpegLoader::~JpegLoader() {}

Texture* JpegLoader::load(DataBuffer& buffer) {
    int components = 0;
    return decodeJpeg(buffer, false, components);
}

Texture* JpegLoader::loadFourBytes(DataBuffer& buffer, int& pictureComponents) {
    return decodeJpeg(buffer, true, pictureComponents);
}

}  // namespace dusk
