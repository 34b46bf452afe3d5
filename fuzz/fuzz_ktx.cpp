// Fuzzes KtxLoader: load, and readCubeFaces over the same bytes; and the
// software decode of whatever small texture comes out.
#include "FuzzSupport.h"
#include "loaders/KtxLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return dusk::fuzz::loadAndReadCubeFaces<dusk::KtxLoader>(data, size);
}
