#pragma once
// Whether the extended loaders (registerExtendedLoaders, texture/LoaderRegistry.h)
// read a file that the default loader of its format refuses, for the hint the
// default loaders add to their reason. Each asks the extended loader's own
// checks, everything it looks at before it decodes (so a file that passes them
// but turns out damaged in its pixels still counts as read); none allocates
// for the picture.

namespace dusk {

class DataBuffer;

// Each leaves the read position where it found it and may set a reason of
// its own.
bool extendedBmpReads(DataBuffer& buffer);
bool extendedTgaReads(DataBuffer& buffer);
bool extendedDdsReads(DataBuffer& buffer);

// TgaLoader's checks before it decodes (the extended TGA loader hands every
// file to TgaLoader).
bool tgaReads(DataBuffer& buffer);

// The words added to the reason: " (read by the extended loaders:
// registerExtendedLoaders())".
extern const char* const kExtendedLoadersHint;

// Called by a default loader that has just refused buffer: when its reason is
// of the kind Unsupported and reads(buffer) says that the extended loader
// reads the file, the hint is added to the reason. The reason and its kind
// stay as they were otherwise, and so does the read position.
void hintExtendedLoaders(DataBuffer& buffer, bool (*reads)(DataBuffer&));

}  // namespace dusk
