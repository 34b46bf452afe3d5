#pragma once
// The messages the library writes to standard error while it loads a file
// ("Cannot load", "No loader for", libpng's and libjpeg's warnings and errors)
// go through printMessage. On a thread with no capture they go straight to
// standard error, byte for byte as printed. A MessageCapture on a thread
// collects them instead, so that a batch working on several threads can print
// each file's messages whole and in the order of the files.

#include <cstdarg>
#include <string>

namespace dusk {

// printf-style: to this thread's innermost capture, or to standard error.
__attribute__((format(printf, 1, 2))) void printMessage(const char* format, ...);
__attribute__((format(printf, 1, 0))) void printMessageV(const char* format, va_list args);

// While it lives, what printMessage is given on this thread is appended to
// its text instead of being printed. Captures nest: the innermost one takes
// the messages, and the one before it is back when it ends. Use on one
// thread only.
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    const std::string& text() const { return captured; }
    // The text so far, leaving the capture empty.
    std::string take();

private:
    friend void printMessageV(const char* format, va_list args);
    std::string captured;
    MessageCapture* outer;
};

}  // namespace dusk
