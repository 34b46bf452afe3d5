/*
 * Builds OpenGL cube maps, either computed, with each texel holding its own direction as a colour,
 * or loaded from six image files or one DDS or KTX file. The loading functions make a texture,
 * send its faces in the order +X, -X, +Y, -Y, +Z, -Z, then enable cube mapping and set the
 * filters. They all work on the texture bound to GL_TEXTURE_CUBE_MAP, so they need a current
 * context and leave that binding changed. A result of 0 means no cube map was made.
 */
#include "texture/Cubemap.h"

#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <new>

#include "loaders/DdsLoader.h"
#include "loaders/ExtendedDdsLoader.h"
#include "loaders/KtxLoader.h"
#include "resources/DataBuffer.h"
#include "resources/Resources.h"
#include "core/FailureReason.h"
#include "texture/Texture.h"
#include "texture/TextureBuilders.h"
#include "texture/internal/NewTexture.h"

namespace dusk {

namespace {

// The byte of a unit-vector component: -1 -> 1, 0 -> 128, +1 -> 255.
inline uint8_t encodeComponent(float c) { return static_cast<uint8_t>(static_cast<int>(c * 127.0f + 128.0f)); }

// Acts on the bound cube map. Asking for mipmap filtering without a full set of levels would leave
// the texture incomplete, so the flag must match how the faces were sent.
void setCubeFilters(bool mipmap) {
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// A new cube map, bound, clamped to the edge, unpack alignment 1.
GLuint beginFileCubemap() {
    // S and T through glTexParameterf, R through glTexParameteri (kept on
    // purpose, docs/reference.md section 9; the state is the same).
    return newTexture(GL_TEXTURE_CUBE_MAP, GL_CLAMP_TO_EDGE, WrapAxes::STR, WrapCall::Float);
}

// A new cube map of the faces a DDS loader read (top levels only; with mipmap
// the driver builds the rest), each face deleted once sent. allSent turns
// false when an upload fails; the others are still sent.
GLuint cubemapOfFaces(bool mipmap, Texture* faces[6], bool& allSent) {
    GLuint name = beginFileCubemap();
    // Set before the faces are sent, because the driver builds the smaller levels when level 0 is
    // uploaded.
    if (mipmap) glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_GENERATE_MIPMAP, 1);
    for (int face = 0; face < 6; ++face) {
        if (!faces[face]) continue;
        if (!faces[face]->upload(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, false)) allSent = false;
        delete faces[face];
    }
    glEnable(GL_TEXTURE_CUBE_MAP);
    setCubeFilters(mipmap);
    return name;
}

}  // namespace

Vector3& cubemapTexelDirection(int face, int size, int s, int t, Vector3& out) {
    float fsize = static_cast<float>(size);
    // The half moves to the texel's centre, and the result is then stretched to -1..1. With size
    // 2, texel 0 lies at 0.25 and so at -0.5.
    float sq = (static_cast<float>(s) + 0.5f) / fsize;
    float tq = (static_cast<float>(t) + 0.5f) / fsize;
    float sc = sq * 2.0f - 1.0f;
    float tc = tq * 2.0f - 1.0f;
    // The signs follow OpenGL's layout of the faces, numbered from GL_TEXTURE_CUBE_MAP_POSITIVE_X.
    // A number outside 0 to 4 is treated as -Z.
    switch (face) {
        case 0: out = Vector3(1.0f, -tc, -sc); break;
        case 1: out = Vector3(-1.0f, -tc, sc); break;
        case 2: out = Vector3(sc, 1.0f, tc); break;
        case 3: out = Vector3(sc, -1.0f, -tc); break;
        case 4: out = Vector3(sc, -tc, 1.0f); break;
        default: out = Vector3(-sc, -tc, -1.0f); break;
    }
    // One component is always 1 or -1, so the length is at least 1. Face 0, size 2, texel (0, 0)
    // starts as (1, 0.5, 0.5) and becomes about (0.816, 0.408, 0.408), which normalizationCubemap
    // stores as 231, 179, 179.
    float length = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
    out.x /= length;
    out.y /= length;
    out.z /= length;
    return out;
}

GLuint normalizationCubemap(int size, bool mipmap) {
    if (size < 1) return 0;
    // Multiplied in 64 bits, as a size of 30000 already needs 2,700,000,000 bytes, more than an
    // int holds, and is turned down.
    int64_t bytes = static_cast<int64_t>(size) * size * 3;
    if (bytes > INT32_MAX) return 0;
    // Allocated before the texture is made, so that the early returns have no name to give back.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
    if (!buffer) return 0;

    glEnable(GL_TEXTURE_CUBE_MAP);
    GLuint name = newTexture(GL_TEXTURE_CUBE_MAP, GL_CLAMP_TO_EDGE, WrapAxes::STR);

    for (int face = 0; face < 6; ++face) {
        // One buffer serves all six faces, since OpenGL has copied the pixels when the upload call
        // returns. Its rows are 3 x size bytes without padding, which needs an unpack alignment of
        // 1.
        uint8_t* texel = buffer.get();
        for (int t = 0; t < size; ++t) {
            for (int s = 0; s < size; ++s, texel += 3) {
                Vector3 d;
                cubemapTexelDirection(face, size, s, t, d);
                texel[0] = encodeComponent(d.x);
                texel[1] = encodeComponent(d.y);
                texel[2] = encodeComponent(d.z);
            }
        }
        GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
        if (mipmap) {
            gluBuild2DMipmaps(target, GL_RGB, size, size, GL_RGB, GL_UNSIGNED_BYTE, buffer.get());
        } else {
            glTexImage2D(target, 0, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, buffer.get());
        }
    }
    buffer.reset();
    setCubeFilters(mipmap);
    // Cube mapping is left disabled here, while the functions that load from files leave it
    // enabled on success.
    glDisable(GL_TEXTURE_CUBE_MAP);
    return name;
}

GLuint cubemapFromFiles(bool mipmap, const char* const names[6]) {
    if (!names) return 0;
    GLuint name = beginFileCubemap();
    for (int face = 0; face < 6; ++face) {
        // A null name counts as a failed load, and one failed face gives up the whole cube map.
        if (!names[face] || !loadIntoTarget(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, mipmap, names[face])) {
            // The caller never sees this name: give it back.
            glDeleteTextures(1, &name);
            return 0;
        }
    }
    glEnable(GL_TEXTURE_CUBE_MAP);
    setCubeFilters(mipmap);
    return name;
}

GLuint cubemapFromDds(bool mipmap, const char* path) {
    if (!path) return 0;
    std::unique_ptr<DataBuffer> buffer(loadResource(path));
    if (!buffer || !buffer->isValid()) return 0;
    Texture* faces[6] = {};
    DdsLoader loader;
    bool ok = loader.readCubeFaces(*buffer, faces);
    // The file's bytes are released before the upload, so the faces must not point into them.
    buffer.reset();
    if (!ok) return 0;
    bool allSent = true;
    return cubemapOfFaces(mipmap, faces, allSent);
}

GLuint cubemapFromExtendedDds(bool mipmap, const char* path) {
    if (!path) return 0;
    std::unique_ptr<DataBuffer> buffer(loadResource(path));
    if (!buffer || !buffer->isValid()) return 0;
    Texture* faces[6] = {};
    bool ok = ExtendedDdsLoader().readCubeFaces(*buffer, faces);
    buffer.reset();
    if (!ok) return 0;
    bool allSent = true;
    GLuint name = cubemapOfFaces(mipmap, faces, allSent);
    // A cube map with a face that failed to upload is deleted rather than returned. cubemapOfFaces
    // has already deleted the faces themselves.
    if (!allSent) {
        glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

GLuint cubemapFromKtx(bool mipmap, const char* path) {
    if (!path) return 0;
    std::unique_ptr<DataBuffer> buffer(loadResource(path));
    if (!buffer || !buffer->isValid()) return 0;
    Texture* faces[6] = {};
    const uint8_t* id = buffer->ptrAt(0);
    // The length is tested first so that memcmp does not read past a very short file. Whatever
    // lacks the KTX 2 signature goes to KtxLoader.
    const bool ktx2 = buffer->getLength() >= 8 && std::memcmp(id, "\xABKTX 20", 7) == 0;
    const bool ok = ktx2 ? Ktx2Loader().readCubeFaces(*buffer, faces) : KtxLoader().readCubeFaces(*buffer, faces);
    buffer.reset();
    if (!ok) return 0;
    GLuint name = beginFileCubemap();
    bool allSent = true;
    for (int face = 0; face < 6; ++face) {
        // After a failed upload the remaining faces are no longer sent, but the loop goes on
        // because each still has to be deleted. There is no null test: success from readCubeFaces
        // has to mean all six faces are there.
        if (allSent && !faces[face]->upload(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, mipmap)) allSent = false;
        delete faces[face];
    }
    if (!allSent) {
        glDeleteTextures(1, &name);
        return 0;
    }
    glEnable(GL_TEXTURE_CUBE_MAP);
    setCubeFilters(mipmap);
    return name;
}

}  // namespace dusk
