// Linked into every test binary of a Windows build: standard output and
// standard error in binary mode, and binary the default for files the C
// library opens (GoogleTest's capture files among them), so that what the
// library prints reaches the tests' captures byte for byte, its lines ending
// in LF as written, not in the CR LF of the C library's text mode.
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

namespace {

struct BinaryStreams {
    BinaryStreams() {
        _fmode = _O_BINARY;
        _setmode(1, _O_BINARY);
        _setmode(2, _O_BINARY);
    }
} binaryStreams;

}  // namespace
