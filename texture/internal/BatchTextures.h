#pragma once
// The two halves of the batch texture builder (texture2DsFromFiles): what
// the workers are asked to decode and prepare, and the texture the calling
// thread makes of each result. Apart so that a benchmark can time the
// calling thread's half alone.

#include "glext/GlHeaders.h"
#include "texture/internal/BatchDecode.h"

namespace dusk {

// The decode request of a batch with or without mipmaps. Reads
// GL_MAX_TEXTURE_SIZE with mipmaps: call it on the thread that holds the
// context.
DecodeRequest batchTextureRequest(bool mipmap);

// Makes the texture of one result (0 when its image did not load), as
// texture2DsFromFiles does; the image stays with decoded.
GLuint buildBatchTexture(bool mipmap, bool singleBuilderFormats, DecodedImage& decoded);

}  // namespace dusk
