/*
 * Carries fuzz input to the loaders, as an owned heap copy or a temporary file, and reads back
 * what they return, so that a sanitizer can see a block shorter than its claimed size. The consume
 * functions delete what they are given, while decodeIfSmall only looks, so it has to run before
 * consume on the same texture.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "resources/DataBuffer.h"
#include "texture/Texture.h"
#include "texture/internal/BlockDecoders.h"

namespace dusk::fuzz {

DataBuffer* bufferOf(const uint8_t* data, size_t size) {
    if (size > INT_MAX) return nullptr;
    // malloc(0) may return null, which would pass for a failed allocation, so empty input still
    // gets one byte.
    void* block = std::malloc(size ? size : 1);
    if (!block) return nullptr;
    if (size) std::memcpy(block, data, size);
    return new DataBuffer(block, static_cast<int>(size));
}

// Storing the sum in a volatile gives the reads a visible result.
static volatile uint8_t gSink;

void consumeBytes(const void* block, size_t bytes) {
    if (!block || bytes == 0) return;
    const volatile uint8_t* p = static_cast<const uint8_t*>(block);
    // For 130 bytes this reads index 129, then 0, 64 and 128.
    uint8_t sum = p[bytes - 1];
    for (size_t i = 0; i < bytes; i += 64) sum = static_cast<uint8_t>(sum + p[i]);
    gSink = sum;
}

void consume(DataBuffer* buffer, bool zeroAfter) {
    if (!buffer) return;
    if (buffer->isValid()) {
        const uint8_t* p = buffer->getLength() > 0 ? buffer->ptrAt(0) : buffer->currentPtr();
        consumeBytes(p, size_t(buffer->getLength()) + (zeroAfter ? 1 : 0));
    }
    delete buffer;
}

void consume(Texture* texture) {
    if (!texture) return;
    const uint8_t* p = texture->getData();
    size_t bytes = 0;
    if (texture->isCompressed())
        bytes = static_cast<size_t>(static_cast<CompressedTexture*>(texture)->getSize());
    else if (texture->getWidth() > 0 && texture->getHeight() > 0 && texture->getNumComponents() > 0)
        bytes = size_t(texture->getWidth()) * size_t(texture->getHeight()) * size_t(texture->getNumComponents());
    if (p) consumeBytes(p, bytes);
    delete texture;
}

std::string writeTemp(const uint8_t* data, size_t size, const char* extension) {
    const char* dir = std::getenv("TMPDIR");
    // The process id keeps fuzzers running in parallel from overwriting each other's input.
    std::string path =
        std::string(dir && *dir ? dir : "/tmp") + "/dusk-fuzz-" + std::to_string(getpid()) + "." + extension;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

void decodeIfSmall(const Texture* texture) {
    if (!texture || texture->getWidth() > 64 || texture->getHeight() > 64) return;
    std::vector<uint8_t> pixels;
    int components = 0;
    std::string why;
    decodeForWriting(*texture, pixels, components, why);
}

}  // namespace dusk::fuzz
