#include "texture/LoadImage.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "resources/DataBuffer.h"
#include "resources/Resources.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"

namespace dusk {

Texture* loadImage(const char* path) {
    registerDefaultLoaders();
    if (!path) return nullptr;
    // The last dot of the whole path, so a dot in a folder name counts when the
    // file name has none.
    const char* dot = std::strrchr(path, '.');
    if (!dot || std::strlen(dot) >= 128) return nullptr;

    std::unique_ptr<DataBuffer> buffer(loadResource(path));
    if (!buffer || buffer->getLength() < 1) {
        std::fprintf(stderr, "Cannot load \"%s\"\n", path);
        return nullptr;
    }

    Texture* result = nullptr;
    if (TextureLoader* loader = findLoader(dot + 1)) result = loader->load(*buffer);
    if (!result) std::fprintf(stderr, "No loader for %s !!!\n", path);
    return result;
}

}  // namespace dusk
