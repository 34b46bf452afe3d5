#include "glext/EntryPoints.h"

namespace dusk {

#define DUSK_GL_ENTRY(type, name) type name = nullptr;
#include "glext/GlEntryPointList.h"
#undef DUSK_GL_ENTRY

}  // namespace dusk
