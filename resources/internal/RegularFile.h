#pragma once
// Opening a file that is about to be read whole or by offset (internal to
// the resources unit: DataBuffer and the ZIP and RAR sources).

#include <cstdint>
#include <string>

#include "core/FailureReason.h"

namespace dusk {

// Opens path for reading without waiting (a named pipe would otherwise hold
// the open until a writer came) and keeps it only when it is a regular file.
// Returns the descriptor, its reads waiting as a file's do, and sets *size;
// -1 when it cannot be had, with *problem saying why: "cannot be opened
// (ERROR)", "cannot be read (ERROR)", "is a folder" or "is not a regular file",
// and *kind (unless null) its kind: NotFound, ReadError or NotAFile.
int openRegularFile(const char* path, int64_t* size, std::string* problem, FailureKind* kind = nullptr);

}  // namespace dusk
