#pragma once
// The process-wide table of OpenGL extension entry points: one pointer per
// entry point, named like it, null until loadExtensionEntryPoints fills it
// (and null afterwards when the driver lacks the function). The window-system
// entry points (wgl...) follow the OpenGL ones.
//
// The pointers live in namespace dusk: the system GL header already declares
// a few of these names (glActiveTextureARB, ...) as functions at global scope,
// and inside namespace dusk the pointer hides them.

#include "glext/GlHeaders.h"
#include "glext/WglTypes.h"

namespace dusk {

#define DUSK_GL_ENTRY(type, name) extern type name;
#include "glext/GlEntryPointList.h"
#undef DUSK_GL_ENTRY

#define DUSK_WGL_ENTRY(type, name) extern type name;
#include "glext/WglEntryPointList.h"
#undef DUSK_WGL_ENTRY

}  // namespace dusk
