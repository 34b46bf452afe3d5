#pragma once
// Texture builders: one call turns an image file into a ready OpenGL texture
// object. Files are found and decoded through loadImage, so a path may name a
// file on disk or in an added source, and its extension picks the decoder.
//
// Each builder generates a texture name, binds it, sets the unpack alignment to
// 1 (and leaves it so), sets the wrap modes, uploads the image and sets the
// filters. On success the new texture stays bound to its target on the active
// unit and the caller owns the name; on failure the result is 0.

#include "glext/GlHeaders.h"

namespace dusk {

// Loads the image at path into the texture bound to target (for a cube-map
// face target, the bound cube map's face) and sets the minification filter:
// trilinear with mipmap, linear without. False when the image did not load,
// or when it carries an internal format (getInternalFormat()) whose upload the
// driver cannot take.
bool loadIntoTarget(GLenum target, bool mipmap, const char* path);

// A GL_TEXTURE_2D texture, repeating, linearly filtered, with a full mip chain
// when mipmap is true.
GLuint texture2DFromFile(bool mipmap, const char* path);

// The same for GL_TEXTURE_1D: the image's row 0 becomes the texture.
GLuint texture1DFromFile(bool mipmap, const char* path);

// A GL_TEXTURE_RECTANGLE_ARB texture at the image's own size: clamped, no
// mipmaps, linear minification and nearest magnification.
GLuint textureRectFromFile(const char* path);

}  // namespace dusk
