#pragma once
// The messages the library writes to standard error while it loads a file
// ("Cannot load", "No loader for", libpng's and libjpeg's warnings and errors)
// go through printMessage. On a thread with no capture they go straight to
// standard error, byte for byte as printed. A MessageCapture on a thread
// collects them instead, so that a batch working on several threads can print
// each file's messages whole and in the order of the files.

#include <cstdarg>
#include <string>

#include "core/PrintfFormat.h"

namespace dusk {

// printf-style: to this thread's innermost capture, or to standard error.
__attribute__((format(DUSK_PRINTF_FORMAT, 1, 2))) void printMessage(const char* format, ...);
__attribute__((format(DUSK_PRINTF_FORMAT, 1, 0))) void printMessageV(const char* format, va_list args);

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

// The file that the codecs' lines on this thread concern, while it lives
// (loadImage makes one for each file it loads). Nest like captures.
class MessageFile {
public:
    explicit MessageFile(const char* name);
    ~MessageFile();
    MessageFile(const MessageFile&) = delete;
    MessageFile& operator=(const MessageFile&) = delete;

private:
    friend void printCodecLine(int kind, const char* format, ...);
    const char* name;
    MessageFile* outer;
};

// What a codec's line tells of: an error, a warning, or a warning that the
// file's data ran out before the picture was whole (libjpeg's "Premature end
// of JPEG file", libpng's "Not enough image data"), after which the picture
// is still delivered, its missing part filled in.
enum CodecLine { kCodecError, kCodecWarning, kCodecMissingData };

// A codec's own line (libjpeg's, libpng's words, as their own handlers print
// them) through printMessage, with the file it concerns in front when there is
// one: "gimp.png: libpng warning: iCCP: known incorrect sRGB profile".
__attribute__((format(DUSK_PRINTF_FORMAT, 2, 3))) void printCodecLine(int kind, const char* format, ...);

// How many lines about missing data (kCodecMissingData) the codecs have
// printed on this thread so far: a caller that compares the count before and
// after a load knows that the picture it got is not the whole file's.
unsigned long missingDataLines();

}  // namespace dusk
