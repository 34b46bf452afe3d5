// The built-in loaders, registered beside their implementations so that the
// registry (texture/LoaderRegistry.cpp) knows only the TextureLoader interface.

#include <mutex>

#include "loaders/BmpLoader.h"
#include "loaders/DdsLoader.h"
#include "loaders/JpegLoader.h"
#include "loaders/PngLoader.h"
#include "loaders/TgaLoader.h"
#include "texture/LoaderRegistry.h"

namespace dusk {

namespace {

std::once_flag defaultLoadersOnce;

// Registers a built-in loader; one that is refused (its key was claimed
// first) is not kept by anyone, so it is deleted here.
void registerBuiltIn(const char* extension, TextureLoader* loader) {
    if (!registerBuiltInLoader(extension, loader, false)) delete loader;
}

}  // namespace

void registerDefaultLoaders() {
    // Once per process, whichever thread comes first; the others wait for it.
    std::call_once(defaultLoadersOnce, [] {
        registerBuiltIn("bmp", new BmpLoader);
        registerBuiltIn("dds", new DdsLoader);
        registerBuiltIn("jpg", new JpegLoader);
        registerBuiltIn("jpeg", new JpegLoader);
        registerBuiltIn("png", new PngLoader);
        registerBuiltIn("tga", new TgaLoader);
    });
}

}  // namespace dusk
