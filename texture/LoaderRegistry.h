#pragma once
// The process-wide registry of image loaders, keyed by file extension.
//
// Keys are extensions without the dot, ASCII capitals lower-cased, at most 127
// characters. The first registration of a key wins, with one exception: the
// library's own loader for a key (built in, registered by registerDefaultLoaders
// or registerExtendedLoaders) gives way to the extended one when
// registerExtendedLoaders asks. A loader an application registered with
// registerLoader is never replaced, and entries are never removed. The
// registry does not delete loaders: a registered loader, and a built-in one
// that gave way, lives until the process ends.

#include <string>

namespace dusk {

class TextureLoader;

// The longest key the registry holds.
constexpr int kMaxLoaderKeyLength = 127;

// The key for an extension: ASCII A..Z lower-cased, every other byte as it is.
// No length check (the callers make theirs).
std::string loaderKey(const char* extension);

// Adds loader under the key of extension. False, leaving the registry as it
// was and the loader with the caller, when the name has 128 characters or more
// or the key is already present.
bool registerLoader(const char* extension, TextureLoader* loader);

// Registers the built-in loaders for bmp, dds, jpg, jpeg (a second, separate
// instance), png and tga, once per process. Keys the application claimed first
// keep their loader.
void registerDefaultLoaders();

// Puts the extended loaders (loaders/ExtendedBmpLoader.h, ExtendedTgaLoader.h,
// ExtendedDdsLoader.h) under bmp, tga and dds in place of the built-in ones,
// whether or not registerDefaultLoaders has run yet; a key an application
// claimed with registerLoader keeps its loader. Later calls change nothing.
void registerExtendedLoaders();

// For the library's own loader sets: registerLoader, with the entry marked as
// built in. With replaceBuiltIn, a built-in entry already under the key gives
// way to loader. False (the loader stays with the caller) when the name is too
// long or the key is taken and may not be replaced.
bool registerBuiltInLoader(const char* extension, TextureLoader* loader, bool replaceBuiltIn);

// The loader registered for the key of extension, or null.
TextureLoader* findLoader(const char* extension);

}  // namespace dusk
