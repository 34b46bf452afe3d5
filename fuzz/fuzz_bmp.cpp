// Fuzzes BmpLoader::load with arbitrary file bytes.
#include <memory>

#include "FuzzSupport.h"
#include "loaders/BmpLoader.h"
#include "resources/DataBuffer.h"
#include "texture/Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<dusk::DataBuffer> buffer(dusk::fuzz::bufferOf(data, size));
    if (!buffer) return 0;
    dusk::BmpLoader loader;
    dusk::fuzz::consume(loader.load(*buffer));
    // The batch builder's decode of the same bytes.
    buffer->seekTo(0);
    int components = 0;
    dusk::fuzz::consume(loader.loadFourBytes(*buffer, components));
    return 0;
}
