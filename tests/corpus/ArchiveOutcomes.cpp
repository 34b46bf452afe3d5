// The archive half of the corpus tables: every file under corpus/zip opened
// as a ZipFileSystem, every file under corpus/rar as a RarFileSystem.
//
// One row per archive (entry "*": valid or invalid, and how many entries it
// lists), then one per listed entry in listing order: served with the byte
// count and SHA-256 of what openFile gives for its name, or refused. A name
// listed again is keyed NAME#2, NAME#3, ...; its lookup serves what the
// source serves for that name. Every read is bounded by the sources' own
// limits (core/Limits.h), and a refusal is a row like any other. The
// last field is the kind of the failure the step left (failureKindName):
// "none" for an entry served, and for an archive that set no reason as it
// was opened; a valid archive may still have set one (a ZIP file without an
// end-of-directory record, a RAR listing that breaks off). Every step starts
// from a cleared failure.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corpus/CorpusOutcomes.h"
#include "resources/DataBuffer.h"
#include "core/FailureReason.h"
#include "resources/RarFileSystem.h"
#include "resources/ZipFileSystem.h"
#include "support/CorpusTable.h"
#include "support/Sha256.h"

namespace dusk::test {

namespace {

std::string kindField() { return failureKindName(lastFailure().kind); }

// The archive's row takes the kind its opening left (openedKind).
void describeArchive(const std::string& file, bool valid, const std::vector<std::string>& names,
                     const std::string& openedKind, FileSystem& source, std::vector<CorpusRow>& rows) {
    const std::string archive = escapeCorpusField(file);
    rows.push_back(
        {archive, "*", valid ? "valid" : "invalid", std::to_string(valid ? names.size() : 0), "-", openedKind});
    if (!valid) return;
    std::map<std::string, int> times;
    for (const std::string& name : names) {
        const int n = ++times[name];
        std::string entry = escapeCorpusField(name);
        if (n > 1) entry += "#" + std::to_string(n);
        clearFailureReason();
        std::unique_ptr<DataBuffer> b(source.openFile(name));
        if (!b || !b->isValid()) {
            rows.push_back({archive, entry, "refused", "-", "-", kindField()});
            continue;
        }
        const size_t length = static_cast<size_t>(b->getLength());
        rows.push_back(
            {archive, entry, "served", std::to_string(length), sha256Hex(b->currentPtr(), length), kindField()});
    }
}

}  // namespace

bool describeArchiveCorpus(const std::string& name, const std::string& corpusDir, std::vector<CorpusRow>& rows,
                           std::string* why) {
    if (name != "zip" && name != "rar") {
        if (why) *why = "no archive table named " + name;
        return false;
    }
    const std::string dir = corpusDir + "/" + name;
    const std::vector<std::string> files = corpusFilesUnder(dir);
    if (files.empty()) {
        if (why) *why = "no archives under " + dir;
        return false;
    }
    for (const std::string& file : files) {
        const std::string path = dir + "/" + file;
        clearFailureReason();
        if (name == "zip") {
            ZipFileSystem zip(path);
            const std::string opened = kindField();
            std::vector<std::string> names;
            for (const auto& e : zip.getEntries()) names.push_back(e.name);
            describeArchive(file, zip.isValid(), names, opened, zip, rows);
        } else {
            RarFileSystem rar(path);
            const std::string opened = kindField();
            describeArchive(file, rar.isValid(), rar.getNames(), opened, rar, rows);
        }
    }
    return true;
}

}  // namespace dusk::test
