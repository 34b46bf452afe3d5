#pragma once
// Textures whose upload names its own OpenGL internal format: sRGB, one- and
// two-channel, signed and block formats past S3TC (RGTC, BPTC, sRGB S3TC).
// The format (and texel type) travels in the texture object; an upload to a
// driver without the extension that defines the format fails with a reason
// naming the extension, and sends nothing.

#include <string>

#include "texture/Texture.h"

namespace dusk {

// Whether the current context takes textures of internalFormat. When it does
// not, missing is set to the extension (or extensions, "A or B") it lacks.
// Needs the entry points loaded (loadExtensionEntryPoints) and a current
// context; formats of OpenGL 1.1 are always taken.
bool driverTakesFormat(int internalFormat, std::string* missing);

// The OpenGL name of an internal format this file knows ("GL_R8_SNORM"), or
// its number in hex.
std::string internalFormatName(int internalFormat);

// An uncompressed image sent with its own internal format, pixel format and
// texel type: GL_UNSIGNED_BYTE or GL_BYTE, or a packed type (5-6-5, 4-4-4-4,
// 1-5-5-5, 2-10-10-10, 3-3-2) whose texels are kept as the file stores them.
// numComponents is the bytes of a texel (2 for 16-bit packed texels); rows in
// the order the loader stored them.
class FormattedTexture : public Texture {
public:
    FormattedTexture(int width, int height, int numComponents, int internalFormat, int pixelFormat, int texelType);
    // Checks the driver, then sends the image. With mipmap the driver builds
    // the lower levels (GL_GENERATE_MIPMAP): GLU knows no one- or
    // two-channel or signed formats. False, with a reason, when the driver
    // lacks the format or the image has no pixels.
    bool upload(int target, bool mipmap) override;
};

// A block-compressed level chain whose upload first checks the driver for
// its format; otherwise as CompressedTexture. The texture's format is its
// internal format.
class FormattedCompressedTexture : public CompressedTexture {
public:
    FormattedCompressedTexture(int width, int height, int numComponents, int format, int levels, int size);
    bool upload(int target, bool mipmap) override;
};

}  // namespace dusk
