/*
 * Keeps one failure text per thread, which the setters replace whole through setFailureReasonV.
 * The two describe functions only build wording for such a message and leave the stored reason
 * alone.
 */
#include "resources/FailureReason.h"
#include "resources/internal/FailureText.h"

#include <cstdarg>
#include <cstdio>

#include "resources/Limits.h"

namespace dusk {

namespace {

std::string& reason() {
    // Callers of lastFailureReason hold a reference to this string, so a later failure on the same
    // thread changes what they see.
    thread_local std::string text;
    return text;
}

}  // namespace

const std::string& lastFailureReason() { return reason(); }

void setFailureReasonV(const char* format, va_list args) {
    char text[512];
    // Formatted aside first, so an argument may point into the current reason; text past 511
    // characters is cut.
    std::vsnprintf(text, sizeof text, format, args);
    reason() = text;
}

void setFailureReason(const char* format, ...) {
    va_list args;
    va_start(args, format);
    setFailureReasonV(format, args);
    va_end(args);
}

void clearFailureReason() { reason().clear(); }

bool failBecause(const char* format, ...) {
    va_list args;
    va_start(args, format);
    setFailureReasonV(format, args);
    va_end(args);
    return false;
}

std::string describeImageOverLimits(long long width, long long height, long long bytesPerTexel) {
    char text[160];
    // Sides are judged before bytes: 16384x16384 at 8 bytes passes both side checks and is
    // reported against 1024 MiB.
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

std::string describeSize(uint64_t bytes) {
    char text[48];
    // 3221225472 gives "3 GiB"; one byte more gives "3221225473 bytes".
    if (bytes % (uint64_t(1) << 30) == 0)
        std::snprintf(text, sizeof text, "%llu GiB", static_cast<unsigned long long>(bytes >> 30));
    else
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    return text;
}

}  // namespace dusk
