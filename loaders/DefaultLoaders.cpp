// The built-in loaders, registered beside their implementations so that the
// registry (texture/LoaderRegistry.cpp) knows only the TextureLoader interface.

#include "loaders/BmpLoader.h"
#include "loaders/DdsLoader.h"
#include "loaders/JpegLoader.h"
#include "loaders/PngLoader.h"
#include "loaders/TgaLoader.h"
#include "texture/LoaderRegistry.h"

namespace dusk {

namespace {

bool defaultLoadersRegistered = false;

// Registers a built-in loader; one that is refused (its key was claimed
// first) is not kept by anyone, so it is deleted here.
void registerBuiltIn(const char* extension, TextureLoader* loader) {
    if (!registerLoader(extension, loader)) delete loader;
}

}  // namespace

void registerDefaultLoaders() {
    if (defaultLoadersRegistered) return;
    registerBuiltIn("bmp", new BmpLoader);
    registerBuiltIn("dds", new DdsLoader);
    registerBuiltIn("jpg", new JpegLoader);
    registerBuiltIn("jpeg", new JpegLoader);
    registerBuiltIn("png", new PngLoader);
    registerBuiltIn("tga", new TgaLoader);
    defaultLoadersRegistered = true;
}

}  // namespace dusk
