#pragma once
// File lookup: every file the library reads is found by name here, on disk
// first and then in the added sources, in the order they were added.

#include "resources/FileSystem.h"

namespace dusk {

class DataBuffer;

// A new buffer owned by the caller, or null when neither the disk nor any
// source has the name. A name the disk has (as stat sees it, a directory
// included) is read from disk and the sources are not asked; the buffer may
// then be not valid (unreadable file, directory). A name the disk lacks that
// holds backslashes is tried once more with forward slashes in their place
// ("sub\\a.txt" finds sub/a.txt) before the sources are asked, with the name
// as given. A Folder source answers every name, so the search ends at the
// first Folder in the list.
DataBuffer* loadResource(const char* name);

// Appends a valid source to the list, which keeps it for the rest of the run,
// and returns true; deletes one that is not valid and returns false.
// source must not be null.
bool addSource(FileSystem* source);

// addSource(new Folder(path)): always true.
bool addFolderSource(const char* path);

}  // namespace dusk
