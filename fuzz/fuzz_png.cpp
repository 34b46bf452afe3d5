// Fuzzes PngLoader on raw bytes held in memory.
#include "FuzzSupport.h"
#include "loaders/PngLoader.h"
#include "resources/DataBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dusk::DataBuffer* buffer = dusk::fuzz::bufferOf(data, size);
    if (!buffer) return 0;
    dusk::PngLoader loader;
    dusk::fuzz::consume(loader.load(*buffer));
    delete buffer;
    return 0;
}
