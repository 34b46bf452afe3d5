/*
 * Maps a table name to its columns and to the code that fills its rows. describeCorpus sends the
 * name to the archive or the image half, and both halves get their files from corpusFilesUnder,
 * whose sorted list fixes the row order.
 */
#include "corpus/CorpusOutcomes.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "support/Platform.h"

namespace dusk::test {

const std::vector<CorpusKind>& corpusKinds() {
    // kind: the failureKindName of what the row's step left in lastFailure()
    // ("none" where it set no failure).
    static const std::vector<std::string> image = {"file",   "outcome", "width",  "height", "components",
                                                   "format", "levels",  "sha256", "kind"};
    static const std::vector<std::string> archive = {"archive", "entry", "outcome", "size", "sha256", "kind"};
    // An archive's name repeats on the row of each entry, so its key needs the entry too:
    // ("a.zip", "*"), then ("a.zip", "x.txt").
    static const std::vector<CorpusKind> kinds = {
        {"bmp", image, 1},
        {"dds", image, 1},
        {"jpeg", image, 1},
        {"png", image, 1},
        {"tga", image, 1},
        {"rar", archive, 2},
        {"zip", archive, 2},
        // The same folders through the extended loaders.
        {"ext-bmp", image, 1},
        {"ext-dds", image, 1},
        {"ext-tga", image, 1},
    };
    return kinds;
}

bool describeCorpus(const std::string& name, const std::string& corpusDir, std::vector<CorpusRow>& rows,
                    std::string* why) {
    // The archive half only appends, so old rows must go here.
    rows.clear();
    // Must precede the loop: corpusKinds also lists zip and rar, which the image half has no
    // loader for.
    if (name == "zip" || name == "rar") return describeArchiveCorpus(name, corpusDir, rows, why);
    for (const CorpusKind& k : corpusKinds())
        if (k.name == name) return describeImageCorpus(name, corpusDir, rows, why);
    if (why) *why = "no corpus table named " + name;
    return false;
}

namespace {

void listInto(const std::string& root, const std::string& prefix, std::vector<std::string>& out) {
    DIR* d = opendir((root + "/" + prefix).c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string relative = prefix.empty() ? name : prefix + "/" + name;
        struct stat st;
        // lstat doesn't follow symbolic links, so they are left out and cannot cause endless
        // recursion.
        if (lstat((root + "/" + relative).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            listInto(root, relative, out);
        else if (S_ISREG(st.st_mode) && name != "README.md")
            out.push_back(relative);
    }
    closedir(d);
}

}  // namespace

std::vector<std::string> corpusFilesUnder(const std::string& dir) {
    std::vector<std::string> files;
    listInto(dir, "", files);
    // readdir promises no order. Whole paths are compared, so "a-b" comes before "a/b".
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace dusk::test
