#include "texture/LoaderRegistry.h"

#include <cstring>
#include <map>

#include "resources/internal/Bytes.h"
#include "texture/TextureLoader.h"

namespace dusk {

namespace {

// Made on first use and never destroyed: registered loaders stay reachable
// until the very end of the process, and a lookup made while other objects are
// being destroyed at exit still finds a whole registry.
std::map<std::string, TextureLoader*>& textureLoaders() {
    static auto* loaders = new std::map<std::string, TextureLoader*>();
    return *loaders;
}

}  // namespace

std::string loaderKey(const char* extension) {
    return asciiLower(extension ? extension : "");
}

bool registerLoader(const char* extension, TextureLoader* loader) {
    if (!extension || std::strlen(extension) > static_cast<size_t>(kMaxLoaderKeyLength)) return false;
    // emplace leaves an existing entry untouched.
    return textureLoaders().emplace(loaderKey(extension), loader).second;
}

TextureLoader* findLoader(const char* extension) {
    if (!extension || std::strlen(extension) > static_cast<size_t>(kMaxLoaderKeyLength)) return nullptr;
    auto& loaders = textureLoaders();
    auto it = loaders.find(loaderKey(extension));
    return it == loaders.end() ? nullptr : it->second;
}

}  // namespace dusk
