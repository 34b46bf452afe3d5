#pragma once
// The process-wide registry of image loaders, keyed by file extension.
//
// Keys are extensions without the dot, ASCII capitals lower-cased, at most 127
// characters. The first registration of a key wins; entries are never removed
// or replaced. The registry does not delete loaders: a registered loader lives
// until the process ends.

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

// The loader registered for the key of extension, or null.
TextureLoader* findLoader(const char* extension);

}  // namespace dusk
