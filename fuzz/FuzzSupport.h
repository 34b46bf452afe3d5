#pragma once
// Helpers shared by the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "resources/DataBuffer.h"
#include "texture/Texture.h"

namespace dusk::fuzz {

// The software decode of a texture, as dusktool's convert makes it; small
// pictures only, as the decode of a large one would take most of each run.
void decodeIfSmall(const Texture* texture);

// Runs a loader that also reads cube maps over the input: load (and the
// software decode of what it gives), then readCubeFaces over the same bytes.
template <class Loader>
int loadAndReadCubeFaces(const uint8_t* data, size_t size);

// A heap copy of the input in a DataBuffer that owns it; null when the input
// does not fit a buffer's 32-bit length.
DataBuffer* bufferOf(const uint8_t* data, size_t size);

// Touches the bytes of a block that is said to be `bytes` long: its last byte
// and one in every 64 (so a short block shows up under AddressSanitizer
// without a walk over every byte of a large one).
void consumeBytes(const void* block, size_t bytes);

// Touches the bytes the texture claims to hold and deletes it.
void consume(Texture* texture);

// Touches the buffer's bytes (and the zero that may follow them) and deletes it.
void consume(DataBuffer* buffer, bool zeroAfter = true);

// Writes the input to a file of this process with the given extension and
// returns its path (the same path on every call with that extension).
std::string writeTemp(const uint8_t* data, size_t size, const char* extension);

template <class Loader>
int loadAndReadCubeFaces(const uint8_t* data, size_t size) {
    std::unique_ptr<DataBuffer> buffer(bufferOf(data, size));
    if (!buffer) return 0;
    Loader loader;
    Texture* texture = loader.load(*buffer);
    decodeIfSmall(texture);
    consume(texture);

    buffer->seekTo(0);
    Texture* faces[6] = {};
    loader.readCubeFaces(*buffer, faces);
    for (Texture* face : faces) consume(face);
    return 0;
}

}  // namespace dusk::fuzz
