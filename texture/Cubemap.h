#pragma once
// Cube-map textures: a normalization cube map computed in memory, and cube
// maps from six image files or from one cube-map DDS file.
//
// Faces are numbered 0 to 5 in the order of the OpenGL face targets
// (GL_TEXTURE_CUBE_MAP_POSITIVE_X + face): +X, -X, +Y, -Y, +Z, -Z. Each builder
// returns a new texture name owned by the caller, or 0; on success the cube
// map is left bound to GL_TEXTURE_CUBE_MAP and the unpack alignment is 1.

#include "glext/GlHeaders.h"
#include "math/Vector.h"

namespace dusk {

// The unit direction through the centre of texel column s, row t of face
// 0..5 of a cube map whose faces are size x size texels, in single precision.
// Written into out, which is returned.
Vector3& cubemapTexelDirection(int face, int size, int s, int t, Vector3& out);

// A cube map whose texels hold the unit direction through them, each
// component c stored as the byte (int)(c * 127 + 128) in red, green and blue.
// With mipmap, each face gets a GLU-built mip chain and trilinear
// minification. Leaves cube-map texturing disabled. 0 for a size below 1 or
// when memory is short (before any OpenGL call).
GLuint normalizationCubemap(int size, bool mipmap);

// A cube map from six image files, one per face in face order, loaded through
// loadImage. Clamped to the edge; leaves cube-map texturing enabled. 0 as soon
// as a face cannot be loaded (with loadImage's message), the texture released.
GLuint cubemapFromFiles(bool mipmap, const char* const names[6]);

// A cube map from one cube-map DDS file. Faces the file lacks are left
// undefined (the cube map is then incomplete). Only the top level of each face
// is sent; with mipmap the driver generates the lower levels. Leaves cube-map
// texturing enabled. 0, silently, for a missing file or one that is not a cube
// map the DDS loader reads.
GLuint cubemapFromDds(bool mipmap, const char* path);

// The same for every cube map the extended DDS loader reads (DX10 cube maps
// among them, their faces in any format it reads). 0 as well, with the
// reason in lastFailureReason, when a face's upload fails (a driver without
// the face format's extension); the texture is then released.
GLuint cubemapFromExtendedDds(bool mipmap, const char* path);

// A cube map from one KTX 1.1 or KTX2 cube-map file (told apart by their
// identifiers), every face with every level the file holds: with mipmap all
// of them are sent (a file of one level gets a driver-built chain), without
// only the top ones. Leaves cube-map texturing enabled. 0, with the reason in
// lastFailureReason, for a missing file, one that is not a cube map the KTX
// loaders read, or a face's failed upload (the texture is then released).
GLuint cubemapFromKtx(bool mipmap, const char* path);

}  // namespace dusk
