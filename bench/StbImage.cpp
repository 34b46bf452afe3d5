// The one translation unit that holds stb_image's implementation (the peer
// the image benchmarks measure against). Its blocks come from allocateBlock,
// as every contender's do: its pixels land in the same kind of memory as this
// library's textures.
#include <cstdlib>

#include "core/internal/Blocks.h"

#define STBI_MALLOC(size) dusk::allocateBlock(size)
#define STBI_REALLOC(block, size) std::realloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
