#pragma once
// Small path helpers. A separator is any of backslash, forward slash and
// colon, except where joinPath says otherwise.

#include <string>

namespace dusk {

// The path of name inside folder: name itself, unchanged, when folder is
// empty; otherwise folder, a separator unless folder already ends in one,
// then name.
// - On Windows the separator is the backslash: a trailing backslash, forward
//   slash or colon counts as one, and every forward slash of the result
//   becomes a backslash ("textures" and "a/b.bmp" give "textures\\a\\b.bmp";
//   "c:" and "x.tga" give "c:x.tga", the drive's current folder).
// - Elsewhere the separator is the forward slash: a trailing forward slash or
//   backslash counts as one, a colon does not, and every backslash of the
//   result becomes a forward slash ("textures\\" and "a\\b.bmp" give
//   "textures/a/b.bmp").
std::string joinPath(const std::string& folder, const std::string& name);

// Everything up to and including the last separator; empty when there is none.
std::string directoryOf(const std::string& path);

// Everything after the last separator; the whole path when there is none.
std::string fileNameOf(const std::string& path);

// fileNameOf(path) cut before its first dot.
std::string stemOf(const std::string& path);

}  // namespace dusk
