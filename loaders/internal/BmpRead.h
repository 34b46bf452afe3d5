#pragma once
// BmpLoader's reading, for the extended loader: with laterHeaders, a file whose
// info header is 52, 56, 108 or 124 bytes is read by that header's first 40
// bytes, the palette after the whole header, exactly as BmpLoader reads the
// same file with a 40-byte header. Without it, BmpLoader::load.

namespace dusk {

class DataBuffer;
class Texture;

Texture* loadBmp(DataBuffer& in, bool laterHeaders);

}  // namespace dusk
