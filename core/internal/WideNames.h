#pragma once
// Windows only: the library's names are UTF-8; the system's wide API takes
// UTF-16. And the system's error codes in the words the C library uses for
// the same causes, so that a reason reads the same on every platform.

#ifdef _WIN32

#include <string>

namespace dusk {

// name as UTF-16; false (and *wide empty) when it is not valid UTF-8.
bool wideName(const char* name, std::wstring* wide);

// The words for a GetLastError code: strerror's for the codes that have an
// errno counterpart ("No such file or directory", "Permission denied"), the
// system's own message otherwise.
std::string systemErrorText(unsigned long code);

// Whether the code means that the name leads to nothing (ENOENT, ENOTDIR).
bool isNotFoundError(unsigned long code);

}  // namespace dusk

#endif
