// The window-system entry points of the table, in the order they are fetched:
// DUSK_WGL_ENTRY(prototype type, name). Included with DUSK_WGL_ENTRY defined.
// The string query comes first; each later group is fetched only when the
// window-system extension string names its extension.
// On GLX: the string query gives the GLX extension string of the current
// display and screen, which names no WGL_ extension, so every later group
// stays null there (GLX's own pbuffers, frame-buffer configurations and swap
// interval are not in this table).
DUSK_WGL_ENTRY(PFNWGLGETEXTENSIONSSTRINGARBPROC, wglGetExtensionsStringARB)
// WGL_ARB_pbuffer
DUSK_WGL_ENTRY(PFNWGLCREATEPBUFFERARBPROC, wglCreatePbufferARB)
DUSK_WGL_ENTRY(PFNWGLGETPBUFFERDCARBPROC, wglGetPbufferDCARB)
DUSK_WGL_ENTRY(PFNWGLRELEASEPBUFFERDCARBPROC, wglReleasePbufferDCARB)
DUSK_WGL_ENTRY(PFNWGLDESTROYPBUFFERARBPROC, wglDestroyPbufferARB)
DUSK_WGL_ENTRY(PFNWGLQUERYPBUFFERARBPROC, wglQueryPbufferARB)
// WGL_ARB_pixel_format
DUSK_WGL_ENTRY(PFNWGLCHOOSEPIXELFORMATARBPROC, wglChoosePixelFormatARB)
// WGL_ARB_render_texture
DUSK_WGL_ENTRY(PFNWGLBINDTEXIMAGEARBPROC, wglBindTexImageARB)
DUSK_WGL_ENTRY(PFNWGLRELEASETEXIMAGEARBPROC, wglReleaseTexImageARB)
DUSK_WGL_ENTRY(PFNWGLSETPBUFFERATTRIBARBPROC, wglSetPbufferAttribARB)
// WGL_EXT_swap_control
DUSK_WGL_ENTRY(PFNWGLSWAPINTERVALEXTPROC, wglSwapIntervalEXT)
DUSK_WGL_ENTRY(PFNWGLGETSWAPINTERVALEXTPROC, wglGetSwapIntervalEXT)
