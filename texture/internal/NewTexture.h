#pragma once
// The first steps of every texture object the library makes: a new name,
// bound to its target, unpack alignment 1 for the uploads that follow, and
// the wrap modes.

#include "glext/GlHeaders.h"

namespace dusk {

// Which wrap modes are set: S and T, or S, T and R (cube maps).
enum class WrapAxes { ST, STR };

// How S and T are set: glTexParameteri, or glTexParameterf with the mode as a
// float (the cube maps read from DDS files; R is set through glTexParameteri
// either way).
enum class WrapCall { Integer, Float };

// Generates a texture name, binds it to target, sets GL_UNPACK_ALIGNMENT to 1
// and the wrap modes of axes to wrap. Returns the name, still bound.
GLuint newTexture(GLenum target, GLint wrap, WrapAxes axes = WrapAxes::ST, WrapCall call = WrapCall::Integer);

}  // namespace dusk
