#pragma once
// An OpenGL context for a program with no window (a build with
// DUSK_WINDOW_SYSTEM=EGL): a compatibility-profile context made current on
// this thread through EGL, with no X server, for converting textures, baking
// normal maps or rendering into render targets on a server or in CI.

#include <string>

namespace dusk {

// Makes a context current on the calling thread: surfaceless when width and
// height are 0 (draw into render targets), otherwise with a pbuffer of that
// size as its default framebuffer (what the screen capture reads). False,
// with *problem saying why (unless null), when none can be made; in a build
// for GLX it is always false. Then call loadExtensionEntryPoints as with a
// window.
bool beginHeadlessContext(int width = 0, int height = 0, std::string* problem = nullptr);

// Releases and destroys the context that beginHeadlessContext made, if any.
void endHeadlessContext();

}  // namespace dusk
