#include "texture/LoaderRegistry.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "core/internal/Bytes.h"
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

// The keys whose loader the library registered itself, and the built-in
// loaders that gave way to others (kept, so that they live on as every
// registered loader does).
std::set<std::string>& builtInKeys() {
    static auto* keys = new std::set<std::string>();
    return *keys;
}
std::vector<TextureLoader*>& replacedLoaders() {
    static auto* loaders = new std::vector<TextureLoader*>();
    return *loaders;
}

// Guards the map: lookups share it, registrations take it alone.
std::shared_mutex& registryGuard() {
    static auto* guard = new std::shared_mutex();
    return *guard;
}

}  // namespace

std::string loaderKey(const char* extension) { return asciiLower(extension ? extension : ""); }

bool registerLoader(const char* extension, TextureLoader* loader) {
    if (!extension || std::strlen(extension) > static_cast<size_t>(kMaxLoaderKeyLength)) return false;
    std::string key = loaderKey(extension);
    std::unique_lock<std::shared_mutex> hold(registryGuard());
    // emplace leaves an existing entry untouched.
    return textureLoaders().emplace(std::move(key), loader).second;
}

bool registerBuiltInLoader(const char* extension, TextureLoader* loader, bool replaceBuiltIn) {
    if (!extension || std::strlen(extension) > static_cast<size_t>(kMaxLoaderKeyLength)) return false;
    const std::string key = loaderKey(extension);
    std::unique_lock<std::shared_mutex> hold(registryGuard());
    auto& loaders = textureLoaders();
    auto it = loaders.find(key);
    if (it == loaders.end()) {
        loaders.emplace(key, loader);
        builtInKeys().insert(key);
        return true;
    }
    if (!replaceBuiltIn || !builtInKeys().count(key)) return false;
    replacedLoaders().push_back(it->second);
    it->second = loader;
    return true;
}

TextureLoader* findLoader(const char* extension) {
    if (!extension || std::strlen(extension) > static_cast<size_t>(kMaxLoaderKeyLength)) return nullptr;
    const std::string key = loaderKey(extension);
    std::shared_lock<std::shared_mutex> hold(registryGuard());
    auto& loaders = textureLoaders();
    auto it = loaders.find(key);
    return it == loaders.end() ? nullptr : it->second;
}

}  // namespace dusk
