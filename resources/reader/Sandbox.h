#pragma once
// What the RAR reader program may do once it serves requests
// (docs/reference.md, "How a RAR archive is read").

namespace dusk {
namespace rar {

// Installs the system-call filter: the calls of reading, writing and
// mapping memory (none executable), of its socket, its limits, its signals
// and its end are allowed; opening or probing a file by name fails with
// EACCES, a device control with ENOTTY; any other call stops the reader with SIGSYS, which the fatal
// handlers report. False when the kernel takes no filter (the reader then
// runs without one and says so in its hello).
bool enterSandbox();

// Handlers for the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// SIGSYS): each sends kAbnormal on the socket at descriptor `socket`, hands
// over to a handler installed before it (a sanitizer's), and ends the
// process.
void reportFatalSignals(int socket);

}  // namespace rar
}  // namespace dusk
