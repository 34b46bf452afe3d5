/*
 * Creates and binds a texture, then sets its wrap modes through the float or integer call the
 * caller picks.
 */
#include "texture/internal/NewTexture.h"

namespace dusk {

GLuint newTexture(GLenum target, GLint wrap, WrapAxes axes, WrapCall call) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    // Rows are read without padding; the default of 4 would skip a byte after a 15-byte row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (call == WrapCall::Float) {
        glTexParameterf(target, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(wrap));
        glTexParameterf(target, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(wrap));
    } else {
        glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    }
    if (axes == WrapAxes::STR) glTexParameteri(target, GL_TEXTURE_WRAP_R, wrap);
    return name;
}

}  // namespace dusk
