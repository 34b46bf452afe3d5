// The extended loader set, put in place of the built-in bmp, tga and dds
// loaders on request (texture/LoaderRegistry.h).
#include <mutex>

#include "loaders/ExtendedBmpLoader.h"
#include "loaders/ExtendedDdsLoader.h"
#include "loaders/ExtendedTgaLoader.h"
#include "texture/LoaderRegistry.h"

namespace dusk {

namespace {

std::once_flag extendedLoadersOnce;

// A loader that cannot take its key (an application's loader holds it) is
// kept by no one, so it is deleted here.
void registerExtended(const char* extension, TextureLoader* loader) {
    if (!registerBuiltInLoader(extension, loader, true)) delete loader;
}

}  // namespace

void registerExtendedLoaders() {
    // Once per process, whichever thread comes first; the others wait for it.
    std::call_once(extendedLoadersOnce, [] {
        registerExtended("bmp", new ExtendedBmpLoader);
        registerExtended("tga", new ExtendedTgaLoader);
        registerExtended("dds", new ExtendedDdsLoader);
    });
}

}  // namespace dusk
