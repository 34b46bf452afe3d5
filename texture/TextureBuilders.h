#pragma once
// Texture builders: one call turns an image file into a ready OpenGL texture
// object. Files are found and decoded through loadImage, so a path may name a
// file on disk or in an added source, and its extension picks the decoder.
//
// Each builder generates a texture name, binds it, sets the unpack alignment to
// 1 (and leaves it so), sets the wrap modes, uploads the image and sets the
// filters. On success the new texture stays bound to its target on the active
// unit and the caller owns the name; on failure the result is 0.

#include <functional>
#include <string>
#include <vector>

#include "glext/GlHeaders.h"
#include "core/FailureReason.h"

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

// The 2D builder for many files: texture2DFromFile(mipmap, path) for every
// path, with the decoding done on worker threads (loadImages, BatchLoad.h;
// threads 0: one per processor) and each texture made and uploaded on the
// calling thread, which holds the context, as soon as its image is decoded.
// The names come back in the order of the paths, 0 for each that failed,
// with the single builder's wrap modes, filters and mipmaps, and the
// messages it would print, in the order of the paths. Afterwards the last
// texture made stays bound (none when the last path failed) and the unpack
// alignment is 1.
//
// The uploads are what the calling thread spends its time on, and a driver
// takes four bytes a pixel fastest: the workers decode byte images (BMP,
// JPEG, PNG, TGA and uncompressed DDS) into red, green, blue, alpha rows
// (alpha 255 where the file has none; a one-component image, an alpha
// texture for the single builder, as 0, 0, 0 and its byte), which go up as
// GL_RGBA8 unless BatchTextureOptions::singleBuilderFormats asks for the
// single builder's internal formats; read back, the texels are the single
// builder's either way. With mipmap, a picture whose sides are powers of two
// gets its chain made on the worker, texel for texel GLU's; any other
// picture's chain GLU makes from the four-byte rows. Compressed DDS images,
// and images with an internal format of their own, go up as the single
// builder sends them.
std::vector<GLuint> texture2DsFromFiles(bool mipmap, const std::vector<std::string>& paths, int threads = 0);

// How the batch builder makes its textures.
struct BatchTextureOptions {
    // Worker threads; 0: one per processor.
    int threads = 0;
    // The internal format of the textures made from byte images: false,
    // GL_RGBA8 for all; true, what texture2DFromFile asks for (the component
    // count, 3 or 4, and GL_ALPHA for one image component), sent from the
    // same four-byte rows, which the driver then converts on the calling
    // thread.
    bool singleBuilderFormats = false;
};

// What the batch builder made of one path.
struct TextureOutcome {
    size_t index = 0;  // the path's place in the list
    std::string path;
    GLuint texture = 0;                    // the texture made, or 0 when the path failed
    FailureKind kind = FailureKind::None;  // None when the texture was made
    std::string reason;                    // why it failed, empty when it did not
};

// texture2DsFromFiles, telling report each path's outcome on the calling
// thread, in the order of the paths, as soon as its texture is made (or has
// failed), after the path's messages.
std::vector<GLuint> texture2DsFromFiles(bool mipmap, const std::vector<std::string>& paths, int threads,
                                        const std::function<void(const TextureOutcome&)>& report);

// texture2DsFromFiles with the options (report may be empty).
std::vector<GLuint> texture2DsFromFiles(bool mipmap, const std::vector<std::string>& paths,
                                        const BatchTextureOptions& options,
                                        const std::function<void(const TextureOutcome&)>& report = nullptr);

}  // namespace dusk
