#pragma once
// Screen capture: what the current GLUT window shows, written as an
// uncompressed 24-bit TGA file (18-byte header, rows bottom to top, bytes blue,
// green, red).

namespace dusk {

// Reads the front buffer of the current GLUT window and writes it to path,
// replacing any file of that name (a new file gets permissions rw-r--r--
// before the umask). The pixel-pack state is left as it was. True when the
// whole file was written; false when the window size does not fit the format,
// memory is short, or the file cannot be opened or written. Prints nothing.
//
// The front buffer is what was last drawn into it, not always what the screen
// shows: after a buffer swap some drivers (Mesa's llvmpipe under Xvfb among
// them) leave it black, and the capture is then a black picture written with
// true. Capture a frame drawn into the front buffer (glDrawBuffer(GL_FRONT),
// draw, glFinish, then this call), as examples/render_to_texture.cpp does.
bool saveWindowAsTga(const char* path);

}  // namespace dusk
