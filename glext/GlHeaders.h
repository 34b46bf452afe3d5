#pragma once
// The OpenGL headers as the library includes them: the 1.1 API and the
// extension enums and prototype typedefs, without prototypes for the extension
// functions (those are the entry-point table's pointers).
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
