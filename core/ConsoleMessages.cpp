/*
 * Routes each message through printMessageV, which either writes it to standard error or appends
 * it to the thread's current capture. Codec lines are formatted first, then take the same route.
 * Captures and file names form per-thread stacks linked through outer, so no locks are needed, but
 * scopes must end in reverse order of creation.
 */
#include "core/ConsoleMessages.h"

#include <cstdio>
#include <utility>

namespace dusk {

namespace {

MessageCapture*& currentCapture() {
    thread_local MessageCapture* capture = nullptr;
    return capture;
}

MessageFile*& currentFile() {
    thread_local MessageFile* file = nullptr;
    return file;
}

unsigned long& missingData() {
    thread_local unsigned long count = 0;
    return count;
}

}  // namespace

void printMessageV(const char* format, va_list args) {
    MessageCapture* capture = currentCapture();
    if (!capture) {
        std::vfprintf(stderr, format, args);
        return;
    }
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    char text[1024];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    // A result of 1023 fits with its terminator; 1024 would be cut, so it is formatted again.
    if (n >= 0 && size_t(n) < sizeof text) {
        capture->captured.append(text, size_t(n));
    } else if (n > 0) {
        std::string longText(size_t(n) + 1, '\0');
        std::vsnprintf(&longText[0], longText.size(), format, again);
        longText.resize(size_t(n));
        capture->captured += longText;
    }
    va_end(again);
}

void printMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printMessageV(format, args);
    va_end(args);
}

MessageCapture::MessageCapture() : outer(currentCapture()) { currentCapture() = this; }

MessageCapture::~MessageCapture() { currentCapture() = outer; }

std::string MessageCapture::take() { return std::exchange(captured, std::string()); }

// Only the pointer is kept, so the name must outlive this object.
MessageFile::MessageFile(const char* name_) : name(name_), outer(currentFile()) { currentFile() = this; }

MessageFile::~MessageFile() { currentFile() = outer; }

void printCodecLine(int kind, const char* format, ...) {
    if (kind == kCodecMissingData) ++missingData();
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut off here.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const MessageFile* file = currentFile();
    if (file && file->name)
        printMessage("%s: %s", file->name, text);
    else
        printMessage("%s", text);
}

unsigned long missingDataLines() { return missingData(); }

}  // namespace dusk
