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
bool saveWindowAsTga(const char* path);

}  // namespace dusk
