#pragma once
// Image loading by extension: finds the file through loadResource and decodes
// it with the loader registered for the text after the path's last dot.

namespace dusk {

class Texture;

// A new Texture (or CompressedTexture) owned by the caller, or null.
// A path without a dot, or whose text from the last dot on is 128 characters
// or longer, gives null silently without a lookup. A file that cannot be read
// or is empty prints "Cannot load \"PATH\"" on standard error; a file that no
// loader serves or decodes prints "No loader for PATH !!!" there.
Texture* loadImage(const char* path);

}  // namespace dusk
