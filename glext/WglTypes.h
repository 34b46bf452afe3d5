#pragma once
// The window-system types and prototypes of the table's window-system entry
// points. Their names and shapes follow the WGL extension headers; the handle
// types are opaque handles of this library's own window-system layer, so no
// platform header is needed to declare (or to call) the pointers.
//
// BOOL, INT, UINT and FLOAT of those headers are int, int, unsigned int and
// float; they are written out here.
//
// The names stay those of the WGL headers, where callers use them; what each
// stands for on GLX is said beside it.
//
// On Windows the handles are the system's own: HDC is <windows.h>'s HDC and
// HPBUFFERARB the handle of the WGL extension headers (the same incomplete
// struct types, declared here so that no platform header is needed). The
// window-system functions use the platform's default calling convention,
// which on x86-64 Windows is the one WINAPI names.

#ifdef _WIN32
struct HDC__;
struct HPBUFFERARB__;
#endif

namespace dusk {

#ifdef _WIN32
using HDC = ::HDC__*;
using HPBUFFERARB = ::HPBUFFERARB__*;
#else
// The device context of the current OpenGL context. Only the window-system
// layer looks inside.
// On GLX: glXGetCurrentDisplay, the context's GLX_SCREEN and glXGetCurrentDrawable.
struct DeviceContext;
using HDC = DeviceContext*;

// A pixel buffer of WGL_ARB_pbuffer.
// On GLX: never made; no GLX extension string names WGL_ARB_pbuffer.
struct PbufferHandle;
using HPBUFFERARB = PbufferHandle*;
#endif

// On GLX: glXQueryExtensionsString of the device context's display and screen.
using PFNWGLGETEXTENSIONSSTRINGARBPROC = const char* (*)(HDC hdc);
using PFNWGLCREATEPBUFFERARBPROC = HPBUFFERARB (*)(HDC hDC, int iPixelFormat, int iWidth, int iHeight,
                                                   const int* piAttribList);
using PFNWGLGETPBUFFERDCARBPROC = HDC (*)(HPBUFFERARB hPbuffer);
using PFNWGLRELEASEPBUFFERDCARBPROC = int (*)(HPBUFFERARB hPbuffer, HDC hDC);
using PFNWGLDESTROYPBUFFERARBPROC = int (*)(HPBUFFERARB hPbuffer);
using PFNWGLQUERYPBUFFERARBPROC = int (*)(HPBUFFERARB hPbuffer, int iAttribute, int* piValue);
using PFNWGLCHOOSEPIXELFORMATARBPROC = int (*)(HDC hdc, const int* piAttribIList, const float* pfAttribFList,
                                               unsigned int nMaxFormats, int* piFormats, unsigned int* nNumFormats);
using PFNWGLBINDTEXIMAGEARBPROC = int (*)(HPBUFFERARB hPbuffer, int iBuffer);
using PFNWGLRELEASETEXIMAGEARBPROC = int (*)(HPBUFFERARB hPbuffer, int iBuffer);
using PFNWGLSETPBUFFERATTRIBARBPROC = int (*)(HPBUFFERARB hPbuffer, const int* piAttribList);
using PFNWGLSWAPINTERVALEXTPROC = int (*)(int interval);
using PFNWGLGETSWAPINTERVALEXTPROC = int (*)(void);

}  // namespace dusk
