// Fuzzes Ktx2Loader: load, and readCubeFaces over the same bytes; and the
// software decode of whatever small texture comes out.
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "loaders/KtxLoader.h"
#include "resources/DataBuffer.h"
#include "texture/Texture.h"
#include "texture/internal/BlockDecoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<dusk::DataBuffer> buffer(dusk::fuzz::bufferOf(data, size));
    if (!buffer) return 0;
    dusk::Ktx2Loader loader;
    std::unique_ptr<dusk::Texture> texture(loader.load(*buffer));
    // Small pictures only: the decode of a large one would take most of each run.
    if (texture && texture->getWidth() <= 64 && texture->getHeight() <= 64) {
        std::vector<uint8_t> pixels;
        int components = 0;
        std::string why;
        dusk::decodeForWriting(*texture, pixels, components, why);
    }
    dusk::fuzz::consume(texture.release());

    buffer->seekTo(0);
    dusk::Texture* faces[6] = {};
    loader.readCubeFaces(*buffer, faces);
    for (dusk::Texture* face : faces) dusk::fuzz::consume(face);
    return 0;
}
