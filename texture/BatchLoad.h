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
// Order: the workers start on the largest pictures first (by the decoded
// size their headers give, or the file's size where the header says nothing
// cheap to read), so that a slow file late in the list does not leave the
// other threads idle at the end. The results still come back in the order of
// the names unless the caller asks for them as they are made.
//
// Memory: the pictures decoded, or being decoded, and not yet handed over
// hold at most batchBytesAhead(threads) decoded bytes (64 MiB a thread), or
// one picture where a single one is larger; a worker waits for room before it
// starts on the next. While the batch runs, the large blocks of the pictures
// the consumer deletes (and of the files' contents) serve the later pictures
// instead of fresh memory, and the JPEG loader's whole-picture coefficient
// arrays come from one block the worker uses again (core/internal/Blocks.h).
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

// The decoded bytes a batch on this many threads holds ahead of the calling
// thread: 64 MiB a thread.
size_t batchBytesAhead(int threads);

// How the results of a batch come back.
enum class BatchOrder {
    Names,      // in the order of the names
    Completion  // as each is decoded (the index tells which name it is)
};

struct BatchOptions {
    // Worker threads (0: batchThreadsDefault()).
    int threads = 0;
    BatchOrder order = BatchOrder::Names;
    // The bound on the decoded bytes held ahead of the calling thread (0:
    // batchBytesAhead(threads)).
    size_t bytesAhead = 0;
    // Whether a name's messages are written to standard error just before its
    // result is handed over; with false they are only in result.messages, for
    // a caller that writes them itself (in an order of its own).
    bool writeMessages = true;
};

// Decodes every name as loadImage(name) would, on min(threads, names) worker
// threads, and hands each result to consume(index, result) on the calling
// thread: in the order of the names, as soon as that name and every one
// before it are decoded, or (BatchOrder::Completion) as soon as it is
// decoded, each index once. The name's messages are written to standard error
// just before (unless writeMessages is false), and while consume runs
// lastFailure() on the calling thread holds the name's kind and reason. An
// image consume leaves in result.image is deleted when consume returns (its
// block then serves a later picture). The workers have ended when this
// returns.
void forEachLoadedImage(const std::vector<std::string>& names, const BatchOptions& options,
                        const std::function<void(size_t index, LoadedImage& result)>& consume);

// The same in the order of the names, on `threads` threads (0:
// batchThreadsDefault()).
void forEachLoadedImage(const std::vector<std::string>& names, int threads,
                        const std::function<void(size_t index, LoadedImage& result)>& consume);

// The decoded bytes a batch expects of the file: width x height x the
// components its loader gives, from the first bytes of a PNG, JPEG, BMP or
// TGA file on disk; the file's size for other files on disk and for a header
// past the loaders' limits (refused at once); 0 for a name that is not a file
// on disk (an archive's entry, a missing file).
size_t expectedDecodedBytes(const std::string& name);

// Every name's result, in the order of the names (threads as above).
std::vector<LoadedImage> loadImages(const std::vector<std::string>& names, int threads = 0);

}  // namespace dusk
