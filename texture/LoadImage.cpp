#include "texture/LoadImage.h"

#include <cstring>
#include <memory>

#include "core/ConsoleMessages.h"
#include "resources/DataBuffer.h"
#include "core/FailureReason.h"
#include "resources/Resources.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"
#include "texture/internal/FourBytes.h"

namespace dusk {

namespace {

// loadImage, with the loader's load or, for fourBytes, its loadFourBytes
// (pictureComponents then set as that says).
Texture* loadImageWith(const char* path, bool fourBytes, int& pictureComponents) {
    pictureComponents = 0;
    registerDefaultLoaders();
    clearFailureReason();
    if (!path) {
        setFailure(FailureKind::NotFound, "no file name");
        return nullptr;
    }
    // The last dot of the whole path, so a dot in a folder name counts when the
    // file name has none.
    const char* dot = std::strrchr(path, '.');
    if (!dot || std::strlen(dot) >= 128) {
        setFailure(FailureKind::Unsupported, dot ? "%s: the extension is too long" : "%s has no extension", path);
        return nullptr;
    }

    std::unique_ptr<DataBuffer> buffer(loadResource(path));
    if (!buffer || buffer->getLength() < 1) {
        // loadResource or the buffer said why, unless the file is empty.
        if (buffer && buffer->isValid()) setFailure(FailureKind::Damaged, "%s is empty", path);
        printMessage("Cannot load \"%s\"\n", path);
        return nullptr;
    }

    Texture* result = nullptr;
    if (TextureLoader* loader = findLoader(dot + 1)) {
        const MessageFile file(path);  // the codecs' lines name it
        result = fourBytes ? loader->loadFourBytes(*buffer, pictureComponents) : loader->load(*buffer);
        // A loader that says nothing of why gives no kind either.
        if (!result && lastFailureReason().empty())
            setFailure(FailureKind::Other, "the %s loader refused %s", dot + 1, path);
    } else {
        setFailure(FailureKind::Unsupported, "no loader is registered for \"%s\"", dot + 1);
    }
    // One line for both a missing loader and a refused file (kept on purpose,
    // docs/reference.md section 9); lastFailure() tells them apart.
    if (result)
        clearFailureReason();
    else
        printMessage("No loader for %s !!!\n", path);
    return result;
}

}  // namespace

Texture* loadImage(const char* path) {
    int components = 0;
    return loadImageWith(path, false, components);
}

Texture* loadImageFourBytes(const char* path, int& pictureComponents) {
    Texture* image = loadImageWith(path, true, pictureComponents);
    if (!image) {
        pictureComponents = 0;
        return nullptr;
    }
    if (isPlainByteImage(*image) && image->getNumComponents() != 4) {
        pictureComponents = image->getNumComponents();
        // Without the memory the image goes on as it came: the builder
        // uploads it the single builder's way.
        if (Texture* wide = widenToFourBytes(*image)) {
            delete image;
            image = wide;
        }
    }
    return image;
}

}  // namespace dusk
