// The driver report.
#include <cstdio>

#include "glext/Extensions.h"

namespace dusk {

namespace {

// glGetString gives null when no context is current, and passing null to a %s of printf is
// undefined, so a readable placeholder takes its place.
const char* identity(GLenum which) {
    const GLubyte* text = glGetString(which);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "(unknown)";
}

// A limit the driver does not write (the query failed) reads as 0.
GLint limit(GLenum which) {
    GLint value = 0;
    glGetIntegerv(which, &value);
    return value;
}

}  // namespace

// The entry-point table needs no separate load here, because the first hasExtension call does it.
// With no context current, though, that call would count as the one load, so make the context
// current first.
void printDriverInfo() {
    const char* vendor = identity(GL_VENDOR);
    const char* renderer = identity(GL_RENDERER);
    const char* version = identity(GL_VERSION);
    std::printf("Graphics card and driver information:\n");
    std::printf("Vendor:   %s\nRenderer: %s\nVersion:  %s\n", vendor, renderer, version);
    // The limit is queried inside the test because a driver without the extension rejects the enum
    // with GL_INVALID_ENUM, which would stay behind for a later glGetError.
    if (hasExtension("GL_ARB_multitexture")) {
        std::printf("ARB_multitexture supported.\nMax texture units %d.\n", limit(GL_MAX_TEXTURE_UNITS_ARB));
    }
    if (hasExtension("GL_NV_register_combiners")) {
        std::printf("NV_register_combiners supported.\nMax general combiners %d.\n",
                    limit(GL_MAX_GENERAL_COMBINERS_NV));
    }
    if (hasExtension("GL_ARB_vertex_buffer_object")) std::printf("VBO supported.\n");
    if (hasExtension("GL_NV_occlusion_query")) std::printf("NV_occlusion_query extension supported.\n");
    if (hasExtension("GL_SGIS_generate_mipmap")) {
        std::printf("GL_SGIS_generate_mipmap extension supported.\n");
    }
    if (hasExtension("GL_ARB_vertex_program")) {
        std::printf("GL_ARB_vertex_program extension supported.\n");
    }
}

}  // namespace dusk
