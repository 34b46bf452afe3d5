#include "resources/Paths.h"

#include "core/internal/Bytes.h"

namespace dusk {

namespace {

const char* const kSeparators = "\\/:";

}  // namespace

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
#ifdef _WIN32
    std::string result = folder;
    char last = result.back();
    if (last != '\\' && last != '/' && last != ':') result += '\\';
    result += name;
    for (char& c : result)
        if (c == '/') c = '\\';
    return result;
#else
    // Names written with backslashes, the way they are written for Windows,
    // find the same files here: a trailing backslash counts as the
    // separator and every backslash becomes a forward slash.
    std::string result = folder;
    if (result.back() != '/' && result.back() != '\\') result += '/';
    return foldSlashes(result + name);
#endif
}

std::string directoryOf(const std::string& path) {
    size_t at = path.find_last_of(kSeparators);
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string fileNameOf(const std::string& path) {
    size_t at = path.find_last_of(kSeparators);
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string stemOf(const std::string& path) {
    std::string name = fileNameOf(path);
    return name.substr(0, name.find('.'));
}

}  // namespace dusk
