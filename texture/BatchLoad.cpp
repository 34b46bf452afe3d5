#include "texture/BatchLoad.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include <thread>

#include "core/ConsoleMessages.h"
#include "core/FailureReason.h"
#include "texture/LoadImage.h"
#include "texture/LoaderRegistry.h"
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

size_t batchWindow(int threads) { return 2 * size_t(threads < 1 ? 1 : threads); }

void forEachLoadedImage(const std::vector<std::string>& names, int threads,
                        const std::function<void(size_t index, LoadedImage& result)>& consume) {
    if (threads <= 0) threads = batchThreadsDefault();
    // Before any worker starts, so that none of them waits on it.
    registerDefaultLoaders();
    auto decode = [&names](size_t i) {
        LoadedImage result;
        MessageCapture capture;
        const unsigned long missingBefore = missingDataLines();
        result.image.reset(loadImage(names[i].c_str()));
        result.missingData = missingDataLines() != missingBefore;
        result.failureKind = lastFailure().kind;
        result.failureReason = lastFailureReason();
        result.messages = capture.take();
        return result;
    };
    auto deliver = [&consume](size_t i, LoadedImage result) {
        // Where loadImage on this thread would have printed them.
        if (!result.messages.empty()) printMessage("%s", result.messages.c_str());
        if (result.failureKind == FailureKind::None)
            clearFailureReason();
        else
            setFailure(result.failureKind, "%s", result.failureReason.c_str());
        consume(i, result);
    };
    runOrderedBatch<LoadedImage>(names.size(), threads, batchWindow(threads), decode, deliver);
}

std::vector<LoadedImage> loadImages(const std::vector<std::string>& names, int threads) {
    std::vector<LoadedImage> results(names.size());
    forEachLoadedImage(names, threads, [&results](size_t i, LoadedImage& result) { results[i] = std::move(result); });
    return results;
}

}  // namespace dusk
