// The extended loader set, put in place of the built-in bmp, tga and dds
// loaders on request (texture/LoaderRegistry.h).
#include <mutex>
#include <string>

#include "loaders/ExtendedBmpLoader.h"
#include "loaders/ExtendedDdsLoader.h"
#include "loaders/ExtendedTgaLoader.h"
#include "loaders/KtxLoader.h"
#include "loaders/internal/ExtendedReads.h"
#include "resources/DataBuffer.h"
#include "core/FailureReason.h"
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
        // KTX containers
        registerExtended("ktx", new KtxLoader);
        registerExtended("ktx2", new Ktx2Loader);
    });
}

const char* const kExtendedLoadersHint = " (read by the extended loaders: registerExtendedLoaders())";

void hintExtendedLoaders(DataBuffer& buffer, bool (*reads)(DataBuffer&)) {
    if (lastFailure().kind != FailureKind::Unsupported) return;
    // The probe may set reasons of its own: the refusal is put back after it.
    const std::string refusal = lastFailure().reason;
    const int position = buffer.getPosition();
    const bool read = reads(buffer);
    buffer.seekTo(position);
    setFailure(FailureKind::Unsupported, "%s%s", refusal.c_str(), read ? kExtendedLoadersHint : "");
}

}  // namespace dusk
