#include "texture/BatchLoad.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

#include "core/ConsoleMessages.h"
#include "core/FailureReason.h"
#include "core/Limits.h"
#include "core/internal/Blocks.h"
#include "resources/internal/RegularFile.h"
#include "texture/LoadImage.h"
#include "texture/LoaderRegistry.h"
#include "texture/internal/BatchDecode.h"
#include "texture/internal/FourBytes.h"
#include "texture/internal/OrderedBatch.h"

namespace dusk {

int batchThreadsDefault() {
    // The processors this process may run on, which a container or taskset
    // (on Windows, a job or an affinity mask) may make fewer than the machine's.
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        // The mask covers the process's processor group; a process that spans
        // groups has every active processor.
        const WORD groups = ::GetActiveProcessorGroupCount();
        if (groups <= 1) return __builtin_popcountll(static_cast<unsigned long long>(process));
    }
    const DWORD active = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (active > 0) return int(active);
#else
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}

size_t batchBytesAhead(int threads) { return (size_t(64) << 20) * size_t(threads < 1 ? 1 : threads); }

namespace {

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t le32(const uint8_t* p) { return le16(p + 2) << 16 | le16(p); }

// A picture past the loaders' limits is refused at its header: it costs
// nothing, so it counts as nothing (and a hostile header does not hold up
// the batch as one huge picture would).
size_t pictureBytes(uint32_t width, uint32_t height, uint32_t components) {
    if (!imageWithinLimits(width, height, components)) return 0;
    return size_t(width) * size_t(height) * size_t(components);
}

// A JPEG file's frame header, found by walking the segments from the start
// (each read where it lies, so a large one before it costs no reading).
size_t jpegBytes(FileHandle file) {
    uint8_t b[10];
    int64_t at = 2;
    for (int segments = 0; segments < 256; ++segments) {
        if (readFileAt(file, b, sizeof b, at) != int64_t(sizeof b) || b[0] != 0xFF) return 0;
        const uint8_t marker = b[1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) return pictureBytes(be16(b + 7), be16(b + 5), b[9] == 1 ? 1 : 3);
        if (marker == 0xD9 || marker == 0xDA) return 0;  // no frame before the data
        at += 2 + int64_t(be16(b + 2));
    }
    return 0;
}

}  // namespace

size_t expectedDecodedBytes(const std::string& name) {
    int64_t size = 0;
    std::string problem;
    const FileHandle file = openRegularFile(name.c_str(), &size, &problem);
    if (file == kNoFile) return 0;
    const size_t fileBytes = size_t(size);
    uint8_t h[32] = {};
    const int64_t got = readFileAt(file, h, sizeof h, 0);
    size_t bytes = 0;
    if (got >= 26 && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0) {
        // IHDR: grey, -, RGB, palette (as RGB), grey + alpha, -, RGBA.
        static const uint32_t components[7] = {1, 0, 3, 3, 2, 0, 4};
        const uint32_t type = h[25];
        bytes = pictureBytes(be32(h + 16), be32(h + 20), type < 7 ? components[type] : 0);
    } else if (got >= 4 && h[0] == 0xFF && h[1] == 0xD8) {
        bytes = jpegBytes(file);
    } else if (got >= 30 && h[0] == 'B' && h[1] == 'M') {
        const int32_t height = int32_t(le32(h + 22));
        const uint32_t rows = height < 0 ? 0u - uint32_t(height) : uint32_t(height);
        bytes = pictureBytes(le32(h + 18), rows, le16(h + 28) == 32 ? 4 : 3);
    } else if (got >= 18 && (h[2] == 2 || h[2] == 10 || h[2] == 3 || h[2] == 11 || h[2] == 1 || h[2] == 9)) {
        const uint32_t depth = h[16];
        bytes = pictureBytes(le16(h + 12), le16(h + 14), h[2] == 1 || h[2] == 9 ? 3 : (depth + 7) / 8);
    }
    closeRegularFile(file);
    // A header that says nothing sensible (or a picture refused at once):
    // the file's size, which for the other formats is about what they hold.
    return bytes > 0 ? bytes : fileBytes;
}

void forEachDecodedImage(const std::vector<std::string>& names, const BatchOptions& options,
                         const DecodeRequest& request,
                         const std::function<void(size_t index, DecodedImage& result)>& consume) {
    const int threads = options.threads > 0 ? options.threads : batchThreadsDefault();
    // Before any worker starts, so that none of them waits on it.
    registerDefaultLoaders();
    // The blocks of images deleted while the batch runs (by the consumer, as
    // it goes) and of the files' contents, for the pictures after them.
    BlockPool pool(std::max<size_t>(size_t(64) << 20, (size_t(16) << 20) * size_t(threads)));
    const BlockPoolScope callerGivesBack(&pool);
    auto decode = [&names, &pool, &request](size_t i) {
        const BlockPoolScope reuse(&pool);
        DecodedImage decoded;
        LoadedImage& result = decoded.loaded;
        MessageCapture capture;
        const unsigned long missingBefore = missingDataLines();
        if (request.fourBytes) {
            result.image.reset(loadImageFourBytes(names[i].c_str(), decoded.pictureComponents));
        } else {
            result.image.reset(loadImage(names[i].c_str()));
            decoded.pictureComponents = result.image ? result.image->getNumComponents() : 0;
        }
        result.missingData = missingDataLines() != missingBefore;
        result.failureKind = lastFailure().kind;
        result.failureReason = lastFailureReason();
        result.messages = capture.take();
        if (request.prepare) request.prepare(decoded);
        return decoded;
    };
    const bool writeMessages = options.writeMessages;
    auto deliver = [&consume, writeMessages](size_t i, DecodedImage decoded) {
        const LoadedImage& result = decoded.loaded;
        // Where loadImage on this thread would have printed them.
        if (writeMessages && !result.messages.empty()) printMessage("%s", result.messages.c_str());
        if (result.failureKind == FailureKind::None)
            clearFailureReason();
        else
            setFailure(result.failureKind, "%s", result.failureReason.c_str());
        consume(i, decoded);
    };

    BatchPlan plan;
    plan.inOrder = options.order == BatchOrder::Names;
    plan.bytesAhead = options.bytesAhead > 0 ? options.bytesAhead : batchBytesAhead(threads);
    plan.sizes.resize(names.size());
    size_t known = 0, knownBytes = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        plan.sizes[i] = expectedDecodedBytes(names[i]);
        if (plan.sizes[i] > 0) ++known, knownBytes += plan.sizes[i];
    }
    // A name whose size is not known (an archive's entry) counts as the
    // average of the others.
    const size_t unknown = known > 0 ? knownBytes / known : size_t(1) << 20;
    for (size_t& size : plan.sizes)
        if (size == 0) size = unknown;
    runBatch<DecodedImage>(names.size(), threads, plan, decode, deliver);
}

void forEachLoadedImage(const std::vector<std::string>& names, const BatchOptions& options,
                        const std::function<void(size_t index, LoadedImage& result)>& consume) {
    forEachDecodedImage(names, options, DecodeRequest(),
                        [&consume](size_t i, DecodedImage& decoded) { consume(i, decoded.loaded); });
}

void forEachLoadedImage(const std::vector<std::string>& names, int threads,
                        const std::function<void(size_t index, LoadedImage& result)>& consume) {
    BatchOptions options;
    options.threads = threads;
    forEachLoadedImage(names, options, consume);
}

std::vector<LoadedImage> loadImages(const std::vector<std::string>& names, int threads) {
    std::vector<LoadedImage> results(names.size());
    forEachLoadedImage(names, threads, [&results](size_t i, LoadedImage& result) { results[i] = std::move(result); });
    return results;
}

}  // namespace dusk
