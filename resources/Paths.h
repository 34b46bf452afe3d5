#pragma once
// Small path helpers. A separator is any of backslash, forward slash and
// colon, except where joinPath says otherwise.

#include <string>

namespace dusk {

// The path of name inside folder: name itself when folder is empty; otherwise
// folder, a separator unless folder already ends in one, then name. On this
// platform the separator is the forward slash: a trailing forward slash or
// backslash counts as one, and every backslash of the result becomes a
// forward slash (so "textures\\" and "a\\b.bmp" give "textures/a/b.bmp").
// An empty folder gives name exactly as it is.
std::string joinPath(const std::string& folder, const std::string& name);

// Everything up to and including the last separator; empty when there is none.
std::string directoryOf(const std::string& path);

// Everything after the last separator; the whole path when there is none.
std::string fileNameOf(const std::string& path);

// fileNameOf(path) cut before its first dot.
std::string stemOf(const std::string& path);

}  // namespace dusk
