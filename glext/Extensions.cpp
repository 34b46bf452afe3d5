/*
 * Fills the process-wide table of extension function pointers and answers questions about
 * extension names from the driver's strings. The name queries load the table first, because the
 * window-system string is itself reached through one of its pointers. Loading is guarded by
 * entryPointsLoaded and goes through the installed winsys binding. requireExtensions splits its
 * list and puts the names one at a time to hasExtension, which tries the OpenGL string and then
 * the window-system one.
 */
#include "glext/Extensions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "glext/internal/WindowSystem.h"

namespace dusk {

bool entryPointsLoaded = false;

void* lookupEntryPoint(const char* name) { return winsys::getProcAddress(name); }

namespace {

// The pointer type is deduced from the table variable, so the untyped address is cast to the right
// prototype. A failed lookup stores null over any earlier value.
template <typename Pointer>
void fetch(Pointer& pointer, const char* name) {
    pointer = reinterpret_cast<Pointer>(lookupEntryPoint(name));
}

}  // namespace

bool loadWglEntryPoints() {
    fetch(wglGetExtensionsStringARB, "wglGetExtensionsStringARB");
    if (wglGetExtensionsStringARB == nullptr) return false;
    const char* s = wglGetExtensionsStringARB(winsys::currentDC());
    if (s == nullptr) return false;
    // A plain substring test, unlike hasExtension.
    if (std::strstr(s, "WGL_ARB_pbuffer") != nullptr) {
        // A group is fetched only when its extension is named, since a non-null address alone does
        // not prove support on every window system.
        fetch(wglCreatePbufferARB, "wglCreatePbufferARB");
        fetch(wglGetPbufferDCARB, "wglGetPbufferDCARB");
        fetch(wglReleasePbufferDCARB, "wglReleasePbufferDCARB");
        fetch(wglDestroyPbufferARB, "wglDestroyPbufferARB");
        fetch(wglQueryPbufferARB, "wglQueryPbufferARB");
    }
    if (std::strstr(s, "WGL_ARB_pixel_format") != nullptr) {
        fetch(wglChoosePixelFormatARB, "wglChoosePixelFormatARB");
    }
    if (std::strstr(s, "WGL_ARB_render_texture") != nullptr) {
        fetch(wglBindTexImageARB, "wglBindTexImageARB");
        fetch(wglReleaseTexImageARB, "wglReleaseTexImageARB");
        fetch(wglSetPbufferAttribARB, "wglSetPbufferAttribARB");
    }
    if (std::strstr(s, "WGL_EXT_swap_control") != nullptr) {
        fetch(wglSwapIntervalEXT, "wglSwapIntervalEXT");
        fetch(wglGetSwapIntervalEXT, "wglGetSwapIntervalEXT");
    }
    return true;
}

void loadExtensionEntryPoints() {
    if (entryPointsLoaded) return;
        // Every name is asked for, in table order; none is tested first.
#define DUSK_GL_ENTRY(type, name) fetch(name, #name);
#include "glext/GlEntryPointList.h"
#undef DUSK_GL_ENTRY
    loadWglEntryPoints();
    // Set even when loadWglEntryPoints returned false, so a missing window-system string does not
    // cause another load.
    entryPointsLoaded = true;
}

void unloadExtensionEntryPoints() {
#define DUSK_GL_ENTRY(type, name) name = nullptr;
#include "glext/GlEntryPointList.h"
#undef DUSK_GL_ENTRY
#define DUSK_WGL_ENTRY(type, name) name = nullptr;
#include "glext/WglEntryPointList.h"
#undef DUSK_WGL_ENTRY
    entryPointsLoaded = false;
}

bool extensionInList(const char* name, const char* list) {
    // An empty name would be found at the same place again and again.
    if (name == nullptr || *name == '\0' || list == nullptr) return false;
    const std::size_t length = std::strlen(name);
    const char* from = list;
    while (const char* found = std::strstr(from, name)) {
        // For "GL_EXT_texture" in "GL_EXT_texture3D GL_EXT_texture", the first hit is followed by
        // '3' and rejected; the search resumes 14 characters on and finds the second, which ends
        // the list.
        const char after = found[length];
        if (after == '\0' || after == ' ' || after == '\t' || after == '\n' || after == '\v' || after == '\f' ||
            after == '\r') {
            return true;
        }
        from = found + length;
    }
    return false;
}

bool hasExtension(const char* name) {
    loadExtensionEntryPoints();
    // A null string, as without a context, counts as not found in extensionInList, so both lookups
    // can pass their result straight on.
    if (extensionInList(name, reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)))) return true;
    if (wglGetExtensionsStringARB == nullptr) return false;
    return extensionInList(name, wglGetExtensionsStringARB(winsys::currentDC()));
}

const char* glExtensionsString() {
    loadExtensionEntryPoints();
    return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
}

const char* wglExtensionsString() {
    loadExtensionEntryPoints();
    static const char empty[] = "";
    if (wglGetExtensionsStringARB == nullptr) return empty;
    // A null answer (no context current any more) is given as "" as well.
    const char* s = wglGetExtensionsStringARB(winsys::currentDC());
    return s != nullptr ? s : empty;
}

void requireExtensions(const char* list) {
    if (list == nullptr) return;
    const std::size_t size = std::strlen(list) + 1;
    // The names are cut apart by writing terminators into the text, which needs a writable copy of
    // the caller's list.
    char* copy = static_cast<char*>(std::malloc(size));
    // Without the copy no name can be tested; returning would claim them all.
    if (copy == nullptr) std::exit(1);
    std::memcpy(copy, list, size);
    static const char separators[] = " ,;\t";
    char* token = copy + std::strspn(copy, separators);
    while (*token != '\0') {
        char* end = token + std::strcspn(token, separators);
        // Read before the terminator is written, because afterwards every name would look like the
        // last one. In "A, B" the first name ends at the comma, so the scan goes on past the space
        // to "B", which ends at the terminator and stops the loop.
        const bool last = (*end == '\0');
        *end = '\0';
        if (!hasExtension(token)) {
            std::fprintf(stderr, "Error - extension %s not supported.\n", token);
            std::free(copy);
            std::exit(1);
        }
        if (last) break;
        token = end + 1;
        token += std::strspn(token, separators);
    }
    std::free(copy);
}

}  // namespace dusk
