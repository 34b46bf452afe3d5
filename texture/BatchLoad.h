#pragma once
// Loading many images at once: every file is decoded by loadImage, on a few
// worker threads side by side, and the results come back in the order of the
// names, each with the messages loadImage printed for it and its failure
// reason.
//
// Messages: each name's messages are exactly the ones loadImage prints for it
// (libpng's and libjpeg's included). The workers collect them, and the calling
// thread writes them to standard error whole, in the order of the names, just
// before it is handed that name's result; they never interleave.
//
// Memory: at most 2 x threads images are decoded, or being decoded, ahead of
// the one the calling thread takes next; a worker waits for room before it
// starts on the next name.
//
// Threads: the loaders and sources are used from the workers at the same time
// (every built-in one may be). A loader or source of the program's own must
// then be safe to use from several threads at once; see the reference's
// section on threads. OpenGL is never called here.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/FailureReason.h"
#include "texture/Texture.h"

namespace dusk {

// What loadImage gave for one name.
struct LoadedImage {
    // The image, or null where loadImage gave null.
    std::unique_ptr<Texture> image;
    // lastFailure() after the load: its kind (None when it succeeded) and
    // reason (empty when it succeeded).
    FailureKind failureKind = FailureKind::None;
    std::string failureReason;
    // Whether libjpeg or libpng said that the file's data ran out before the
    // picture was whole (the image is then delivered with its missing part
    // filled in; see missingDataLines in core/ConsoleMessages.h).
    bool missingData = false;
    // What loadImage printed for it; already written to standard error when
    // the result is handed over.
    std::string messages;
};

// The threads a batch uses when asked for 0: the processors this process may
// run on (at least 1).
int batchThreadsDefault();

// The most images a batch on this many threads holds decoded ahead of the
// calling thread: 2 x threads.
size_t batchWindow(int threads);

// Decodes every name as loadImage(name) would, on min(threads, names) worker
// threads (threads 0: batchThreadsDefault()), and hands each result to
// consume(index, result) on the calling thread, in the order of the names and
// as soon as that name and every one before it are decoded. The name's
// messages are written to standard error just before, and while consume runs
// lastFailure() on the calling thread holds the name's kind and reason. The
// workers have ended when this returns.
void forEachLoadedImage(const std::vector<std::string>& names, int threads,
                        const std::function<void(size_t index, LoadedImage& result)>& consume);

// Every name's result, in the order of the names (threads as above).
std::vector<LoadedImage> loadImages(const std::vector<std::string>& names, int threads = 0);

}  // namespace dusk
