#pragma once
// The RAR reader programs of this process (resources/RarReader.cpp), for
// tests: their pool, the deadline's base, a check of their sandbox.

#include <cstdint>
#include <string>

#include "resources/internal/ReaderProgram.h"

namespace dusk {
namespace rar {

ReaderPool& readerPool();

// The base of every reply's deadline (resources/internal/RarMessages.h), in
// milliseconds; tests of a reader that stops answering make it short.
void setDeadlineBase(int64_t ms);

// Asks a fresh reader to make the system call `number`, and returns the
// reason that comes back ("RAR: the reader ended abnormally (stopped by its
// sandbox at system call 41)"), and through *sandboxed whether its hello
// said the sandbox was in force.
std::string probeSandbox(int32_t number, bool* sandboxed);

}  // namespace rar
}  // namespace dusk
