#pragma once
// Immediate-mode drawing of simple textured geometry: boxes whose texture
// coordinates repeat once per world unit, shapes made of two boxes, a flat
// quad, a cube-map box and a quad with a tangent frame for lighting shaders.
//
// Each function draws one glBegin(GL_QUADS) ... glEnd block and must be called
// outside any other. The state changes each one notes stay after the call.

#include "glext/GlHeaders.h"
#include "math/Vector.h"

namespace dusk {

// The six faces of the box from pos to pos + size, each wound counter-clockwise
// seen from outside. Normals point outward when outside is true, inward
// otherwise. Binds texture to GL_TEXTURE_2D and enables 2D texturing. With
// outside, back faces are culled while drawing; GL_CULL_FACE is disabled
// afterwards in either case (the cull-face mode is left at GL_BACK).
void drawBox(const Vector3& pos, const Vector3& size, GLuint texture, bool outside);

// The box without its face at z = pos.z, normals outward. Binds texture to
// GL_TEXTURE_2D without enabling texturing. Culling as drawBox with cull in
// place of outside.
void drawOpenBox(const Vector3& pos, const Vector3& size, GLuint texture, bool cull);

// An L seen from above: the near half (in z) at full width and the right half
// of the far half. Two drawBox calls with outside true.
void drawLShapeTop(const Vector3& pos, const Vector3& size, GLuint texture);

// An L seen from the front: the lower half at full width and the right half at
// full height. Two drawBox calls with outside true.
void drawLShapeFront(const Vector3& pos, const Vector3& size, GLuint texture);

// A step: the lower half at full width and the upper right quarter on it. Two
// drawBox calls with outside true.
void drawStep(const Vector3& pos, const Vector3& size, GLuint texture);

// A quad in the plane z = pos.z from (pos.x, pos.y) to pos + size (wound
// clockwise seen from +z), no normal. Binds texture to GL_TEXTURE_2D without
// enabling texturing.
void drawQuad(const Vector3& pos, const Vector2& size, GLuint texture);

// The box from -halfSize to +halfSize with outward normals and each vertex's
// position as its 3D texture coordinate. Binds cubemap to GL_TEXTURE_CUBE_MAP
// and enables cube-map texturing.
void drawCubemapBox(const Vector3& halfSize, GLuint cubemap);

// The parallelogram origin, origin + edge1, origin + edge1 + edge2,
// origin + edge2 with texture coordinates (0,0), (1,0), (1,1), (0,1), the unit
// normal of cross(edge1, edge2) and the fixed tangent frame (1,0,0) on texture
// unit 1 and (0,1,0) on unit 2. Binds no texture.
void drawTangentQuad(const Vector3& origin, const Vector3& edge1, const Vector3& edge2);

}  // namespace dusk
