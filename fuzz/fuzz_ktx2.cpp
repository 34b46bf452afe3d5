// Fuzzes Ktx2Loader: load, and readCubeFaces over the same bytes; and the
// software decode of whatever small texture comes out.
#include "FuzzSupport.h"
#include "loaders/KtxLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return dusk::fuzz::loadAndReadCubeFaces<dusk::Ktx2Loader>(data, size);
}
