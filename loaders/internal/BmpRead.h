#pragma once
// BmpLoader's reading, for the extended loader: with laterHeaders, a file whose
// info header is 52, 56, 108 or 124 bytes is read by that header's first 40
// bytes, the palette after the whole header, exactly as BmpLoader reads the
// same file with a 40-byte header. Without it, what BmpLoader::load reads (and
// no more: BmpLoader::load adds its hint at the extended loaders to a refusal).

namespace dusk {

class DataBuffer;
class Texture;

// With fourBytes, a 24-bit uncompressed picture comes as four bytes a texel
// (alpha 255); every other one as without. pictureComponents, when given,
// gets the count the texture has without fourBytes.
Texture* loadBmp(DataBuffer& in, bool laterHeaders, bool fourBytes = false, int* pictureComponents = nullptr);

// Whether loadBmp passes every check it makes before it decodes: the headers,
// and that the pixel data starts in the file and, uncompressed, is all there.
// Sets a reason when it does not; the read position stays.
bool bmpReads(DataBuffer& in, bool laterHeaders);

}  // namespace dusk
