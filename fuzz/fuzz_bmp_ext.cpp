// Fuzzes ExtendedBmpLoader::load with arbitrary file bytes.
#include <memory>

#include "FuzzSupport.h"
#include "loaders/ExtendedBmpLoader.h"
#include "resources/DataBuffer.h"
#include "texture/Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<dusk::DataBuffer> buffer(dusk::fuzz::bufferOf(data, size));
    if (!buffer) return 0;
    dusk::ExtendedBmpLoader loader;
    // The buffer outlives this call, so the texture is read and deleted while the input it was
    // loaded from still exists.
    dusk::fuzz::consume(loader.load(*buffer));
    return 0;
}
