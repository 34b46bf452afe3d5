#include "math/Draw.h"

#include "glext/EntryPoints.h"

namespace dusk {

namespace {

// Which box faces to emit, and how.
enum BoxFaces { allFaces, openAtNear };

// One face of a box: its normal and its four corners, each corner an index
// into the box's corners (bit 0: x1, bit 1: y1, bit 2: z1).
struct Face {
    float normal[3];
    int corners[4];
    // The two size components the texture coordinates span (0 x, 1 y, 2 z)
    // and, per corner, whether s and t are at their far end.
    int sAxis, tAxis;
    bool sFar[4], tFar[4];
};

constexpr int X1 = 1, Y1 = 2, Z1 = 4;

// Faces in the order every box emits them, wound counter-clockwise seen from
// outside. Texture coordinates are the world distances from the box's corner.
const Face kFaces[6] = {
    // z = z1
    {{0, 0, 1}, {Z1, X1 | Z1, X1 | Y1 | Z1, Y1 | Z1}, 0, 1, {0, 1, 1, 0}, {0, 0, 1, 1}},
    // z = z0
    {{0, 0, -1}, {X1, 0, Y1, X1 | Y1}, 0, 1, {1, 0, 0, 1}, {0, 0, 1, 1}},
    // x = x0
    {{-1, 0, 0}, {0, Z1, Y1 | Z1, Y1}, 1, 2, {0, 0, 1, 1}, {0, 1, 1, 0}},
    // x = x1
    {{1, 0, 0}, {X1 | Z1, X1, X1 | Y1, X1 | Y1 | Z1}, 1, 2, {0, 0, 1, 1}, {1, 0, 0, 1}},
    // y = y1
    {{0, 1, 0}, {Y1 | Z1, X1 | Y1 | Z1, X1 | Y1, Y1}, 0, 2, {0, 1, 1, 0}, {1, 1, 0, 0}},
    // y = y0
    {{0, -1, 0}, {X1 | Z1, Z1, 0, X1}, 0, 2, {1, 0, 0, 1}, {1, 1, 0, 0}},
};

enum TexCoordKind { worldUnits, cornerPosition };

// Emits the faces of the box from lo to hi (size its extent) inside one
// glBegin(GL_QUADS) block.
void emitBox(const Vector3& lo, const Vector3& hi, const Vector3& size, float normalSign, BoxFaces which,
             TexCoordKind texCoords) {
    const float extent[3] = {size.x, size.y, size.z};
    glBegin(GL_QUADS);
    for (int f = 0; f < 6; ++f) {
        if (which == openAtNear && f == 1) continue;
        const Face& face = kFaces[f];
        glNormal3f(face.normal[0] * normalSign, face.normal[1] * normalSign, face.normal[2] * normalSign);
        for (int v = 0; v < 4; ++v) {
            int c = face.corners[v];
            float x = (c & X1) ? hi.x : lo.x;
            float y = (c & Y1) ? hi.y : lo.y;
            float z = (c & Z1) ? hi.z : lo.z;
            if (texCoords == worldUnits) {
                glTexCoord2f(face.sFar[v] ? extent[face.sAxis] : 0.0f, face.tFar[v] ? extent[face.tAxis] : 0.0f);
            } else {
                glTexCoord3f(x, y, z);
            }
            glVertex3f(x, y, z);
        }
    }
    glEnd();
}

Vector3 farCorner(const Vector3& pos, const Vector3& size) {
    return Vector3(pos.x + size.x, pos.y + size.y, pos.z + size.z);
}

void drawCulledBox(const Vector3& pos, const Vector3& size, bool cull, float normalSign, BoxFaces which) {
    if (cull) {
        glCullFace(GL_BACK);
        glEnable(GL_CULL_FACE);
    } else {
        glDisable(GL_CULL_FACE);
    }
    emitBox(pos, farCorner(pos, size), size, normalSign, which, worldUnits);
    if (cull) glDisable(GL_CULL_FACE);
}

}  // namespace

void drawBox(const Vector3& pos, const Vector3& size, GLuint texture, bool outside) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_TEXTURE_2D);
    drawCulledBox(pos, size, outside, outside ? 1.0f : -1.0f, allFaces);
}

void drawOpenBox(const Vector3& pos, const Vector3& size, GLuint texture, bool cull) {
    glBindTexture(GL_TEXTURE_2D, texture);
    drawCulledBox(pos, size, cull, 1.0f, openAtNear);
}

void drawLShapeTop(const Vector3& pos, const Vector3& size, GLuint texture) {
    float hx = size.x * 0.5f, hz = size.z * 0.5f;
    drawBox(pos, Vector3(size.x, size.y, hz), texture, true);
    drawBox(Vector3(pos.x + hx, pos.y, pos.z + hz), Vector3(hx, size.y, hz), texture, true);
}

void drawLShapeFront(const Vector3& pos, const Vector3& size, GLuint texture) {
    float hx = size.x * 0.5f, hy = size.y * 0.5f;
    drawBox(pos, Vector3(size.x, hy, size.z), texture, true);
    drawBox(Vector3(pos.x + hx, pos.y, pos.z), Vector3(hx, size.y, size.z), texture, true);
}

void drawStep(const Vector3& pos, const Vector3& size, GLuint texture) {
    float hx = size.x * 0.5f, hy = size.y * 0.5f;
    drawBox(pos, Vector3(size.x, hy, size.z), texture, true);
    drawBox(Vector3(pos.x + hx, pos.y + hy, pos.z), Vector3(hx, hy, size.z), texture, true);
}

void drawQuad(const Vector3& pos, const Vector2& size, GLuint texture) {
    float x0 = pos.x, x1 = pos.x + size.x, y0 = pos.y, y1 = pos.y + size.y, z = pos.z;
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(size.x, 0.0f);
    glVertex3f(x1, y0, z);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(x0, y0, z);
    glTexCoord2f(0.0f, size.y);
    glVertex3f(x0, y1, z);
    glTexCoord2f(size.x, size.y);
    glVertex3f(x1, y1, z);
    glEnd();
}

void drawCubemapBox(const Vector3& halfSize, GLuint cubemap) {
    glBindTexture(GL_TEXTURE_CUBE_MAP, cubemap);
    glEnable(GL_TEXTURE_CUBE_MAP);
    Vector3 lo(-halfSize.x, -halfSize.y, -halfSize.z);
    emitBox(lo, halfSize, halfSize, 1.0f, allFaces, cornerPosition);
}

void drawTangentQuad(const Vector3& origin, const Vector3& edge1, const Vector3& edge2) {
    Vector3 normal = cross(edge1, edge2);
    normal.normalize();
    Vector3 corner1 = origin + edge1;
    Vector3 corner2 = corner1 + edge2;
    Vector3 corner3 = origin + edge2;
    glBegin(GL_QUADS);
    glNormal3fv(normal);
    // Without multitexture the tangent frame cannot be sent; the quad still is.
    if (glMultiTexCoord3fARB) {
        glMultiTexCoord3fARB(GL_TEXTURE1_ARB, 1.0f, 0.0f, 0.0f);
        glMultiTexCoord3fARB(GL_TEXTURE2_ARB, 0.0f, 1.0f, 0.0f);
    }
    glTexCoord2f(0.0f, 0.0f);
    glVertex3fv(origin);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3fv(corner1);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3fv(corner2);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3fv(corner3);
    glEnd();
}

}  // namespace dusk
