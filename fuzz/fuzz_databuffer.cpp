// Fuzzes DataBuffer's reads, seeks and getString: the first bytes are a script
// of operations, the rest is the buffer's contents.
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "resources/DataBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t ops = data[0] % 32;
    // An operation takes five bytes, an opcode and a four-byte argument: 3 operations need at
    // least 16 bytes of input, counting the first.
    if (size < 1 + ops * 5) return 0;
    const uint8_t* script = data + 1;
    std::unique_ptr<dusk::DataBuffer> buffer(dusk::fuzz::bufferOf(script + ops * 5, size - 1 - ops * 5));
    if (!buffer) return 0;
    uint8_t dest[512];
    std::string text;
    for (size_t i = 0; i < ops; ++i) {
        const uint8_t* op = script + i * 5;
        int32_t arg;
        // Copied because op + 1 need not be aligned for an int32_t.
        std::memcpy(&arg, op + 1, 4);
        switch (op[0] % 7) {
            case 0: buffer->getByte(); break;
            // The remainder keeps its sign, so negative counts are tried too (-513 gives -1),
            // while none exceeds 511 and overruns dest.
            case 1: buffer->getBytes(dest, arg % int(sizeof dest)); break;
            case 2: buffer->seekTo(arg); break;
            case 3: buffer->seekBy(arg); break;
            case 4: buffer->getString(text, static_cast<char>(arg)); break;
            case 5: {
                const uint8_t* p = buffer->ptrAt(arg);
                if (p) dest[0] = *p;
                break;
            }
            case 6:
                if (!buffer->atEnd()) dest[0] = *buffer->currentPtr();
                break;
        }
        // Whatever the operation did, the position must stay within 0 to the length, both
        // included; the trap makes a breach a crash the fuzzer reports.
        if (buffer->getPosition() < 0 || buffer->getPosition() > buffer->getLength()) __builtin_trap();
    }
    return 0;
}
