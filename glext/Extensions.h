#pragma once
// OpenGL and window-system extensions: the loading of the entry-point table
// (glext/EntryPoints.h), extension-name queries and a driver report.
// Everything here runs on the thread that holds the OpenGL context.

#include "glext/EntryPoints.h"

namespace dusk {

// True once loadExtensionEntryPoints has run, whatever it found.
extern bool entryPointsLoaded;

// Fills the entry-point table on its first call in the process; later calls do
// nothing. Call it with the OpenGL context current: a call made before that
// still counts as the one load, and leaves every pointer null for good.
void loadExtensionEntryPoints();

// Fetches wglGetExtensionsStringARB and, for each window-system extension that
// its string names, that extension's entry points. False when the
// window-system extension string cannot be had.
bool loadWglEntryPoints();

// The address the window system gives for an entry-point name, or null.
void* lookupEntryPoint(const char* name);

// Whether the name is in the OpenGL or in the window-system extension string.
bool hasExtension(const char* name);

// Whether name occurs in list followed by white space or by the end of the
// list. Only the end of an occurrence is tested: "multitexture" is found in
// "GL_ARB_multitexture". An empty or null name, or a null list, gives false.
bool extensionInList(const char* name, const char* list);

// The driver's OpenGL extension string (owned by the driver; null without a
// current context).
const char* glExtensionsString();

// The window-system extension string of the current context, or "" when there
// is no way to ask for it.
const char* wglExtensionsString();

// Returns only when every name of the list (separated by spaces, commas,
// semicolons or tabs) is present. Otherwise writes
// "Error - extension NAME not supported." to standard error and ends the
// process with exit code 1, at the first missing name.
void requireExtensions(const char* list);

// Writes the vendor, renderer and version of the driver and a few extensions
// with their limits to standard output.
void printDriverInfo();

}  // namespace dusk
