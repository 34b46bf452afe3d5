#pragma once
// Texture: a decoded image in memory, ready to be sent to the texture object
// bound to a target. CompressedTexture holds an S3TC mip chain instead.

#include <cstdint>

namespace dusk {

class Texture {
public:
    // An empty image: every field zero. Used by CompressedTexture only.
    Texture();
    // Allocates width x height x numComponents bytes (contents undefined).
    // When the size is not positive or does not fit, or memory cannot be had,
    // data is null: test getData() before writing.
    Texture(int width, int height, int numComponents);
    virtual ~Texture();
    // Sends the image to the texture bound to target (GL_TEXTURE_1D, 2D,
    // rectangle or a cube face). The caller sets GL_UNPACK_ALIGNMENT to 1.
    // The internal format is the component count, except that a one-component
    // image goes up as an alpha texture, so its bytes survive.
    virtual bool upload(int target, bool mipmap);

    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getNumComponents() const { return numComponents; }
    int getFormat() const { return format; }
    uint8_t* getData() const { return data; }
    bool isCompressed() const { return compressed; }
    // The internal format and texel type the upload asks for; 0 when the
    // texture goes up as the component count says (and in bytes).
    int getInternalFormat() const { return internalFormat; }
    int getTexelType() const { return texelType; }

    // Stores row y from width packed pixels (bytes red, green, blue, alpha),
    // keeping the first numComponents bytes of each. Out-of-range rows, and
    // images of a count other than 1, 3 or 4, are left untouched.
    void storeRow(int y, const uint32_t* pixels);

protected:
    int width = 0;
    int height = 0;
    int numComponents = 0;
    int format = 0;
    uint8_t* data = nullptr;
    int levels = 0;
    bool compressed = false;
    int internalFormat = 0;
    int texelType = 0;

    friend class CompressedTextureAccess;
};

// The target that texture parameters of an upload to target are set on: a
// cube-map face names its cube map (GL_TEXTURE_CUBE_MAP), any other target
// itself.
int textureParameterTarget(int target);

class CompressedTexture : public Texture {
public:
    // Stores the fields as given and allocates size bytes for the level chain
    // (null on failure or a size that is not positive).
    CompressedTexture(int width, int height, int numComponents, int format, int levels, int size);
    ~CompressedTexture() override;
    // Sends the level chain through glCompressedTexImage2DARB; false when that
    // entry point is missing.
    bool upload(int target, bool mipmap) override;

    int getLevels() const { return levels; }
    int getSize() const { return size; }

    // Bytes of one mip level of w x h (each side at least 1) in format: 8 a
    // block for DXT1 and one-channel RGTC, 16 for every other block format.
    static int64_t levelSize(int format, int w, int h);

private:
    int size = 0;
};

}  // namespace dusk
