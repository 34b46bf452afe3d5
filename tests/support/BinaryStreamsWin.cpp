// Linked into every test binary of a Windows build: standard output and
// standard error in binary mode, so that what the library prints reaches the
// tests' captures byte for byte, its lines ending in LF as written, not in
// the CR LF of the C library's text mode.
#include <fcntl.h>
#include <io.h>

namespace {

struct BinaryStreams {
    BinaryStreams() {
        _setmode(1, _O_BINARY);
        _setmode(2, _O_BINARY);
    }
} binaryStreams;

}  // namespace
