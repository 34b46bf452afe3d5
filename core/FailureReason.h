#pragma once
// Why the last load on this thread failed. loadImage prints only "Cannot
// load" or "No loader for"; the reason behind either is kept here as a short
// text naming the cause, with a kind a program can act on:
//
//   "DDS: FourCC DX10 is not supported"           (FailureKind::Unsupported)
//   "PNG: 20000x20000 is over the 16384 texel limit"   (FailureKind::OverLimit)
//   "BMP: data ends in row 17"                    (FailureKind::Damaged)
//
// loadImage and loadResource clear it as they start; the loaders, DataBuffer
// and the sources set it where they refuse something. A load that succeeds
// leaves it empty, of kind None. Each thread has its own.

#include <string>

#include "core/PrintfFormat.h"

namespace dusk {

// What kind of failure a reason tells of (docs/reference.md, "Failure kinds").
enum class FailureKind {
    None,          // no failure
    NotFound,      // the name is on no disk and in no source, or the archive lacks it
    NotAFile,      // a folder, a device, a named pipe, a link: nothing to read
    Unsupported,   // a variant, a method or a feature the reader does not read
    Damaged,       // bytes that do not hold together (cut short, inconsistent, bad checksums)
    OverLimit,     // over the resource budget (core/Limits.h)
    ReadError,     // the system refused to open or read it (permissions, an I/O error)
    OutOfMemory,   // memory within the budget could not be had
    ReaderFailed,  // the RAR reader program could not start, stopped answering or ended abnormally
    Other,         // a reason set without a kind (setFailureReason)
};

// The kind's words: "none", "not found", "not a file", "unsupported",
// "damaged", "over a limit", "read error", "out of memory", "reader failed",
// "other".
const char* failureKindName(FailureKind kind);

struct Failure {
    FailureKind kind = FailureKind::None;
    std::string reason;  // empty for None
};

// The last failure on this thread.
const Failure& lastFailure();
// Its reason, or an empty string when the last load did not fail.
const std::string& lastFailureReason();

// Records a failure for this thread (printf-style), replacing any before it.
void setFailure(FailureKind kind, const char* format, ...) __attribute__((format(DUSK_PRINTF_FORMAT, 2, 3)));
// setFailure, then false: for `return failWith(FailureKind::Damaged, "...")`.
bool failWith(FailureKind kind, const char* format, ...) __attribute__((format(DUSK_PRINTF_FORMAT, 2, 3)));

// The same with the kind Other: for loaders and sources of a program's own
// that name no kind.
void setFailureReason(const char* format, ...) __attribute__((format(DUSK_PRINTF_FORMAT, 1, 2)));
bool failBecause(const char* format, ...) __attribute__((format(DUSK_PRINTF_FORMAT, 1, 2)));

void clearFailureReason();

}  // namespace dusk
