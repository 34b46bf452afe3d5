#include "resources/Resources.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "resources/DataBuffer.h"
#include "core/FailureReason.h"
#include "resources/Paths.h"
#include "resources/internal/RegularFile.h"
#include "core/internal/Bytes.h"
#include "texture/LoaderRegistry.h"

namespace dusk {

namespace {

// Made on first use and never destroyed: the sources stay until the process
// ends, and a lookup made while other objects are destroyed at exit still
// finds them.
std::vector<FileSystem*>& sources() {
    static auto* list = new std::vector<FileSystem*>();
    return *list;
}

// Guards the list: lookups share it, an addition takes it alone.
std::shared_mutex& sourcesGuard() {
    static auto* guard = new std::shared_mutex();
    return *guard;
}

}  // namespace

DataBuffer* Folder::openFile(const std::string& name) { return new DataBuffer(joinPath(path, name).c_str()); }

DataBuffer* loadResource(const char* name) {
    // Every lookup, not only loadImage, puts the built-in loaders in place first
    // (kept on purpose, docs/reference.md section 9): a loader an application
    // registers after its first loadResource finds the built-in keys taken.
    registerDefaultLoaders();
    clearFailureReason();
    if (!name) return nullptr;
    if (pathExists(name)) return new DataBuffer(name);
#ifndef _WIN32
    // A name written with backslashes finds the file its forward-slash form
    // names; a file whose own name holds a backslash was tried above. (On
    // Windows both slashes already name the same file.)
    if (std::strchr(name, '\\')) {
        const std::string slashed = foldSlashes(name);
        if (pathExists(slashed.c_str())) return new DataBuffer(slashed.c_str());
    }
#endif
    const std::string key(name);
    std::shared_lock<std::shared_mutex> hold(sourcesGuard());
    for (FileSystem* source : sources()) {
        if (DataBuffer* found = source->openFile(key)) {
            // A source before this one may have refused its copy.
            if (found->isValid()) clearFailureReason();
            return found;
        }
    }
    // A source that has the name but refused it said why.
    if (lastFailureReason().empty()) setFailure(FailureKind::NotFound, "%s is neither on disk nor in any source", name);
    return nullptr;
}

bool addSource(FileSystem* source) {
    if (!source) return false;
    if (!source->isValid()) {
        delete source;
        return false;
    }
    std::unique_lock<std::shared_mutex> hold(sourcesGuard());
    sources().push_back(source);
    return true;
}

bool addFolderSource(const char* path) { return addSource(new Folder(path ? path : "")); }

}  // namespace dusk
