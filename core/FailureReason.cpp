/*
 * Keeps one failure record per thread and builds the words that go into it. The setters, with or
 * without a kind, end in setFailureV, which replaces kind and reason together; those without a
 * kind record Other. The describe functions only build strings and leave the record alone.
 */
#include "core/FailureReason.h"
#include "core/internal/FailureText.h"

#include <cstdarg>
#include <cstdio>

#include "core/Limits.h"

namespace dusk {

namespace {

Failure& failure() {
    // Made on a thread's first use and destroyed when the thread ends, so no lock is needed.
    thread_local Failure last;
    return last;
}

}  // namespace

const char* failureKindName(FailureKind kind) {
    switch (kind) {
        case FailureKind::None: return "none";
        case FailureKind::NotFound: return "not found";
        case FailureKind::NotAFile: return "not a file";
        case FailureKind::Unsupported: return "unsupported";
        case FailureKind::Damaged: return "damaged";
        case FailureKind::OverLimit: return "over a limit";
        case FailureKind::ReadError: return "read error";
        case FailureKind::OutOfMemory: return "out of memory";
        case FailureKind::ReaderFailed: return "reader failed";
        case FailureKind::Other: return "other";
    }
    return "other";
}

// The reference is to the live record: the next set or clear on this thread changes what it shows,
// so copy it to keep it.
const Failure& lastFailure() { return failure(); }

const std::string& lastFailureReason() { return failure().reason; }

void setFailureV(FailureKind kind, const char* format, va_list args) {
    char text[512];
    // Text past 511 characters is cut. Formatting into a local buffer first lets an argument point
    // into the current reason, which is overwritten only afterwards.
    std::vsnprintf(text, sizeof text, format, args);
    failure().kind = kind;
    failure().reason = text;
}

void setFailureReasonV(const char* format, va_list args) { setFailureV(FailureKind::Other, format, args); }

void setFailure(FailureKind kind, const char* format, ...) {
    va_list args;
    va_start(args, format);
    setFailureV(kind, format, args);
    va_end(args);
}

bool failWith(FailureKind kind, const char* format, ...) {
    va_list args;
    va_start(args, format);
    setFailureV(kind, format, args);
    va_end(args);
    return false;
}

void setFailureReason(const char* format, ...) {
    va_list args;
    va_start(args, format);
    setFailureV(FailureKind::Other, format, args);
    va_end(args);
}

void clearFailureReason() {
    failure().kind = FailureKind::None;
    failure().reason.clear();
}

bool failBecause(const char* format, ...) {
    va_list args;
    va_start(args, format);
    setFailureV(FailureKind::Other, format, args);
    va_end(args);
    return false;
}

std::string describeImageOverLimits(long long width, long long height, long long bytesPerTexel) {
    char text[160];
    // Sides are tested before bytes, so 20000x0 reads as empty and 20000x20000 as over the side
    // limit. The last branch takes whatever is left without testing the bytes itself.
    if (width < 1 || height < 1)
        std::snprintf(text, sizeof text, "%lldx%lld is empty", width, height);
    else if (width > kMaxImageSide || height > kMaxImageSide)
        std::snprintf(text, sizeof text, "%lldx%lld is over the %lld texel limit", width, height,
                      static_cast<long long>(kMaxImageSide));
    else
        std::snprintf(text, sizeof text, "%lldx%lld of %lld bytes a texel is over the %lld MiB limit", width, height,
                      bytesPerTexel, static_cast<long long>(kMaxImageBytes >> 20));
    return text;
}

// Uses the same test as the first branch of describeImageOverLimits; change both together, or kind
// and words disagree.
FailureKind imageOverLimitsKind(long long width, long long height) {
    return width < 1 || height < 1 ? FailureKind::Damaged : FailureKind::OverLimit;
}

std::string describeSize(uint64_t bytes) {
    char text[48];
    // 3221225472 gives "3 GiB" and 1610612736 its plain byte count; 0 passes the test too and
    // gives "0 GiB".
    if (bytes % (uint64_t(1) << 30) == 0)
        std::snprintf(text, sizeof text, "%llu GiB", static_cast<unsigned long long>(bytes >> 30));
    else
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    return text;
}

}  // namespace dusk
