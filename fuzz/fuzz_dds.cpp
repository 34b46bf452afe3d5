// Fuzzes DdsLoader: load, and readCubeFaces over the same bytes.
#include <memory>

#include "FuzzSupport.h"
#include "loaders/DdsLoader.h"
#include "resources/DataBuffer.h"
#include "texture/Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<dusk::DataBuffer> buffer(dusk::fuzz::bufferOf(data, size));
    if (!buffer) return 0;
    dusk::DdsLoader loader;
    dusk::fuzz::consume(loader.load(*buffer));

    // load may have moved the read position, so the cube faces are read from the first byte again.
    buffer->seekTo(0);
    // Starts as six nulls, so a face the reader leaves unset is skipped by consume.
    dusk::Texture* faces[6] = {};
    loader.readCubeFaces(*buffer, faces);
    for (dusk::Texture* face : faces) dusk::fuzz::consume(face);
    return 0;
}
