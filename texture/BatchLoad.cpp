#include "texture/BatchLoad.h"

#include <sched.h>

#include <thread>

#include "core/ConsoleMessages.h"
#include "core/FailureReason.h"
#include "texture/LoadImage.h"
#include "texture/LoaderRegistry.h"
#include "texture/internal/BatchDecode.h"
#include "texture/internal/FourBytes.h"
#include "texture/internal/OrderedBatch.h"

namespace dusk {

int batchThreadsDefault() {
    // The processors this process may run on, which a container or taskset
    // may make fewer than the machine's.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}

size_t batchWindow(int threads) { return 2 * size_t(threads < 1 ? 1 : threads); }

void forEachDecodedImage(const std::vector<std::string>& names, int threads, const DecodeRequest& request,
                         const std::function<void(size_t index, DecodedImage& result)>& consume) {
    if (threads <= 0) threads = batchThreadsDefault();
    // Before any worker starts, so that none of them waits on it.
    registerDefaultLoaders();
    auto decode = [&names, &request](size_t i) {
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
    auto deliver = [&consume](size_t i, DecodedImage decoded) {
        const LoadedImage& result = decoded.loaded;
        // Where loadImage on this thread would have printed them.
        if (!result.messages.empty()) printMessage("%s", result.messages.c_str());
        if (result.failureKind == FailureKind::None)
            clearFailureReason();
        else
            setFailure(result.failureKind, "%s", result.failureReason.c_str());
        consume(i, decoded);
    };
    runOrderedBatch<DecodedImage>(names.size(), threads, batchWindow(threads), decode, deliver);
}

void forEachLoadedImage(const std::vector<std::string>& names, int threads,
                        const std::function<void(size_t index, LoadedImage& result)>& consume) {
    forEachDecodedImage(names, threads, DecodeRequest(),
                        [&consume](size_t i, DecodedImage& decoded) { consume(i, decoded.loaded); });
}

std::vector<LoadedImage> loadImages(const std::vector<std::string>& names, int threads) {
    std::vector<LoadedImage> results(names.size());
    forEachLoadedImage(names, threads, [&results](size_t i, LoadedImage& result) { results[i] = std::move(result); });
    return results;
}

}  // namespace dusk
