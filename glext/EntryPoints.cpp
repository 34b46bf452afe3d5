/*
 * Defines the table's pointers by expanding each entry-point list once, every pointer starting at
 * null.
 */
#include "glext/EntryPoints.h"

namespace dusk {

#define DUSK_GL_ENTRY(type, name) type name = nullptr;
#include "glext/GlEntryPointList.h"
#undef DUSK_GL_ENTRY

#define DUSK_WGL_ENTRY(type, name) type name = nullptr;
#include "glext/WglEntryPointList.h"
#undef DUSK_WGL_ENTRY

}  // namespace dusk
