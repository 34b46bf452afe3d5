#include "texture/LoaderRegistry.h"

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "texture/TextureLoader.h"

#include "loaders/BmpLoader.h"
#include "loaders/DdsLoader.h"
#include "loaders/JpegLoader.h"
#include "loaders/PngLoader.h"
#include "loaders/TgaLoader.h"

namespace dusk {

namespace {

// Made on first use and never destroyed: registered loaders stay reachable
// until the very end of the process, and a lookup made while other objects are
// being destroyed at exit still finds a whole registry.
std::map<std::string, TextureLoader*>& textureLoaders() {
    static auto* loaders = new std::map<std::string, TextureLoader*>();
    return *loaders;
}

bool defaultLoadersRegistered = false;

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

// Registers a built-in loader; one that is refused (its key was claimed
// first) is not kept by anyone, so it is deleted here.
void registerBuiltIn(const char* extension, TextureLoader* loader) {
    if (!registerBuiltInLoader(extension, loader, false)) delete loader;
}

}  // namespace

std::string loaderKey(const char* extension) {
    std::string key(extension ? extension : "");
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

bool registerLoader(const char* extension, TextureLoader* loader) {
    if (!extension || std::strlen(extension) > static_cast<size_t>(kMaxLoaderKeyLength)) return false;
    // emplace leaves an existing entry untouched.
    return textureLoaders().emplace(loaderKey(extension), loader).second;
}

bool registerBuiltInLoader(const char* extension, TextureLoader* loader, bool replaceBuiltIn) {
    if (!extension || std::strlen(extension) > static_cast<size_t>(kMaxLoaderKeyLength)) return false;
    const std::string key = loaderKey(extension);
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

TextureLoader* findLoader(const char* extension) {
    if (!extension || std::strlen(extension) > static_cast<size_t>(kMaxLoaderKeyLength)) return nullptr;
    auto& loaders = textureLoaders();
    auto it = loaders.find(loaderKey(extension));
    return it == loaders.end() ? nullptr : it->second;
}

}  // namespace dusk
